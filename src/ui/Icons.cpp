/*
 * Draws icons as strokes and fills in an ImGui draw list and builds clickable buttons around them.
 * drawIcon rejects unusable arguments, wraps the rest in an IconPen and passes it to drawShapes,
 * where a switch picks the geometry and the pen turns icon units into pixels. The buttons submit
 * their ImGui item first, then read its rectangle and paint over it through drawIcon, so they need
 * a running ImGui frame. Shapes built from paths share the draw list's one pending path, so each
 * path has to be stroked before the next begins.
 */
#include "ui/Icons.h"

#include "ui/Theme.h"

#include <array>
#include <cmath>

namespace velm::ui {
namespace {

constexpr float kPi = 3.14159265358979f;

// Draws in icon units: (0, 0) is the centre, ±0.5 the edge of the box, y grows downward.
class IconPen {
public:
    IconPen(ImDrawList* list, ImVec2 center, float size, ImU32 color, float thickness)
        : list_(list), center_(center), size_(size), color_(color), thickness_(thickness) {}

    // With the centre at (100, 50) and a size of 20, the point (0.42, -0.3) lands on pixel
    // position (108.4, 44).
    ImVec2 at(float x, float y) const { return {center_.x + x * size_, center_.y + y * size_}; }

    void line(float x0, float y0, float x1, float y1) const {
        // Half a pixel puts one-pixel strokes on pixel centres, so they stay sharp.
        const ImVec2 a = at(x0, y0), b = at(x1, y1);
        list_->AddLine({a.x + 0.5f, a.y + 0.5f}, {b.x + 0.5f, b.y + 0.5f}, color_, thickness_);
    }
    void rect(float x0, float y0, float x1, float y1, float rounding = 0) const {
        // Rounding is in icon units and grows with the icon, whereas the stroke thickness is
        // already in pixels and stays as given.
        list_->AddRect(at(x0, y0), at(x1, y1), color_, rounding * size_, 0, thickness_);
    }
    void filledRect(float x0, float y0, float x1, float y1, float rounding = 0) const {
        list_->AddRectFilled(at(x0, y0), at(x1, y1), color_, rounding * size_);
    }
    void circle(float x, float y, float radius) const {
        list_->AddCircle(at(x, y), radius * size_, color_, 0, thickness_);
    }
    void dot(float x, float y, float radius) const {
        // Dots under half a pixel in radius are dropped: a radius of 0.035 needs an icon size of
        // about 14.3 pixels to appear.
        if (radius * size_ >= 0.5f) {
            list_->AddCircleFilled(at(x, y), radius * size_, color_);
        }
    }
    // Angles are in radians from the positive x axis and, as y grows downward, increase clockwise
    // on screen.
    void arc(float x, float y, float radius, float from, float to) const {
        list_->PathArcTo(at(x, y), radius * size_, from, to);
        list_->PathStroke(color_, 0, thickness_);
    }
    void triangle(float x0, float y0, float x1, float y1, float x2, float y2) const {
        list_->AddTriangleFilled(at(x0, y0), at(x1, y1), at(x2, y2), color_);
    }
    // Tip at (x, y), base one length back along the direction (dx, dy), half-width 0.6 x length.
    void arrowhead(float x, float y, float dx, float dy, float length) const {
        // The direction may have any length except zero, which would divide by zero here.
        const float norm = std::sqrt(dx * dx + dy * dy);
        dx /= norm;
        dy /= norm;
        // A tip at (0.48, -0.3) pointing along (1, 0) with length 0.16 has its base at x = 0.32
        // and its corners at y = -0.204 and -0.396.
        const float bx = x - dx * length, by = y - dy * length, half = 0.6f * length;
        triangle(x, y, bx - dy * half, by + dx * half, bx + dy * half, by - dx * half);
    }
    template <std::size_t N>
    void polyline(const std::array<ImVec2, N>& points, bool closed) const {
        for (const ImVec2& p : points) {
            list_->PathLineTo(at(p.x, p.y));
        }
        // PathStroke also clears the pending path, so the next shape starts empty.
        list_->PathStroke(color_, closed ? ImDrawFlags_Closed : 0, thickness_);
    }
    // This and the accessors below serve shapes that need curves or polygons the pen has no method
    // for; they must convert their own points with at() and lengths with scaled().
    float scaled(float length) const { return length * size_; }
    ImDrawList* list() const { return list_; }
    ImU32 color() const { return color_; }
    float thickness() const { return thickness_; }

private:
    // Borrowed, not owned: the list must outlive the pen.
    ImDrawList* list_;
    ImVec2 center_;
    float size_;
    ImU32 color_;
    float thickness_;
};

// One continuous outline: from the bottom tip up the left side to the notch at (0, -0.3), then
// down the right side with mirrored control points, back to the start.
void heart(const IconPen& pen) {
    ImDrawList* list = pen.list();
    list->PathLineTo(pen.at(0, 0.42f));
    list->PathBezierCubicCurveTo(pen.at(-0.18f, 0.28f), pen.at(-0.5f, 0.06f), pen.at(-0.5f, -0.16f));
    list->PathBezierCubicCurveTo(pen.at(-0.5f, -0.36f), pen.at(-0.33f, -0.46f), pen.at(-0.21f, -0.46f));
    list->PathBezierCubicCurveTo(pen.at(-0.1f, -0.46f), pen.at(-0.02f, -0.38f), pen.at(0, -0.3f));
    list->PathBezierCubicCurveTo(pen.at(0.02f, -0.38f), pen.at(0.1f, -0.46f), pen.at(0.21f, -0.46f));
    list->PathBezierCubicCurveTo(pen.at(0.33f, -0.46f), pen.at(0.5f, -0.36f), pen.at(0.5f, -0.16f));
    list->PathBezierCubicCurveTo(pen.at(0.5f, 0.06f), pen.at(0.18f, 0.28f), pen.at(0, 0.42f));
    list->PathStroke(pen.color(), ImDrawFlags_Closed, pen.thickness());
}

void gear(const IconPen& pen) {
    std::array<ImVec2, 32> points;
    for (int i = 0; i < 32; ++i) {
        // Each group of four points has two on the outer radius and two on the inner one, so 32
        // points make eight teeth. Points 1 and 2, at 11.25 and 22.5 degrees, form the first
        // tooth's top.
        const float radius = (i % 4 == 1 || i % 4 == 2) ? 0.46f : 0.34f;
        const float angle = static_cast<float>(i) * kPi / 16;
        points[i] = {radius * std::cos(angle), radius * std::sin(angle)};
    }
    pen.polyline(points, true);
    pen.circle(0, 0, 0.14f);
}

// The outline in icon units, clockwise on screen, which is the winding ImGui expects of filled
// polygons for their anti-aliased rim.
const std::array<ImVec2, 6> kSpeakerBody = {
    ImVec2{-0.44f, -0.14f}, {-0.24f, -0.14f}, {0, -0.36f}, {0, 0.36f}, {-0.24f, 0.14f}, {-0.44f, 0.14f}};

void speakerBody(const IconPen& pen) {
    std::array<ImVec2, 6> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = pen.at(kSpeakerBody[i].x, kSpeakerBody[i].y);
    }
    // The box and its cone meet in a reflex corner: not convex.
    pen.list()->AddConcavePolyFilled(points.data(), static_cast<int>(points.size()), pen.color());
}

// The two crossing curves are stroked separately, since one shared path would join the end of the
// first to the start of the second. Each curve ends at x = 0.34, just inside the arrowhead whose
// base is at 0.32, so no gap shows.
void shuffle(const IconPen& pen) {
    ImDrawList* list = pen.list();
    list->PathLineTo(pen.at(-0.46f, 0.3f));
    list->PathBezierCubicCurveTo(pen.at(-0.05f, 0.3f), pen.at(-0.05f, -0.3f), pen.at(0.34f, -0.3f));
    list->PathStroke(pen.color(), 0, pen.thickness());
    list->PathLineTo(pen.at(-0.46f, -0.3f));
    list->PathBezierCubicCurveTo(pen.at(-0.05f, -0.3f), pen.at(-0.05f, 0.3f), pen.at(0.34f, 0.3f));
    list->PathStroke(pen.color(), 0, pen.thickness());
    pen.arrowhead(0.48f, -0.3f, 1, 0, 0.16f);
    pen.arrowhead(0.48f, 0.3f, 1, 0, 0.16f);
}

void repeat(const IconPen& pen) {
    // The end angle is a full turn less 0.3 (6.283185 - 0.3), which leaves an opening of 0.8
    // radians at the right for the arrowhead.
    pen.arc(0, 0, 0.36f, 0.5f, 5.983185f);
    pen.arrowhead(0.34f, -0.16f, 0.3f, 0.95f, 0.17f);
}

// Starts at the top and goes clockwise in 36-degree steps, switching between outer tips and inner
// corners: point 0 is (0, -0.48), point 1 about (0.118, -0.162). The outlined and the filled star
// share these points, so their shapes match.
std::array<ImVec2, 10> starPoints() {
    std::array<ImVec2, 10> points;
    for (int i = 0; i < 10; ++i) {
        const float radius = i % 2 == 0 ? 0.48f : 0.2f;
        const float angle = (-90.0f + 36.0f * static_cast<float>(i)) * kPi / 180;
        points[i] = {radius * std::cos(angle), radius * std::sin(angle)};
    }
    return points;
}

void filledStar(const IconPen& pen) {
    // The ten triangles from the centre, filled as one polygon: separate triangles would each get an
    // anti-aliased rim, which shows as seams inside the star.
    const std::array<ImVec2, 10> points = starPoints();
    std::array<ImVec2, 10> screen;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The polygon call bypasses the pen's drawing methods, so the points are converted to
        // pixels here.
        screen[i] = pen.at(points[i].x, points[i].y);
    }
    pen.list()->AddConcavePolyFilled(screen.data(), static_cast<int>(screen.size()), pen.color());
}

void bulb(const IconPen& pen) {
    ImDrawList* list = pen.list();
    // The glass runs clockwise over the top from 135 to 405 degrees, leaving the bottom quarter
    // open. The path goes on to the two neck points, and the closing flag draws the last side back
    // to the arc's start.
    list->PathArcTo(pen.at(0, -0.1f), pen.scaled(0.3f), 3 * kPi / 4, 9 * kPi / 4);
    list->PathLineTo(pen.at(0.14f, 0.26f));
    list->PathLineTo(pen.at(-0.14f, 0.26f));
    list->PathStroke(pen.color(), ImDrawFlags_Closed, pen.thickness());
    pen.line(-0.12f, 0.38f, 0.12f, 0.38f);
}

// There is no default case: an icon added to the enum draws nothing until it has a case here and
// kIconCount covers its id.
void drawShapes(const IconPen& pen, Icon icon) {
    switch (icon) {
        case Icon::Heart:
            heart(pen);
            break;
        case Icon::Gear:
            gear(pen);
            break;
        case Icon::Close:
            pen.line(-0.3f, -0.3f, 0.3f, 0.3f);
            pen.line(0.3f, -0.3f, -0.3f, 0.3f);
            break;
        case Icon::Save:
            pen.rect(-0.42f, -0.42f, 0.42f, 0.42f, 0.12f);
            pen.rect(-0.22f, -0.42f, 0.18f, -0.12f);
            pen.rect(-0.24f, 0.08f, 0.24f, 0.42f);
            break;
        case Icon::Pulse:
            // Left open, as closing it would draw a baseline from the last point back to the
            // first.
            pen.polyline(std::array<ImVec2, 6>{ImVec2{-0.48f, 0}, {-0.22f, 0}, {-0.1f, -0.36f}, {0.06f, 0.36f},
                                               {0.18f, 0}, {0.48f, 0}},
                         false);
            break;
        case Icon::Palette:
            pen.circle(0, 0, 0.44f);
            pen.dot(-0.18f, -0.14f, 0.07f);
            pen.dot(0.08f, -0.24f, 0.07f);
            pen.dot(0.24f, 0, 0.07f);
            pen.dot(-0.1f, 0.2f, 0.09f);
            break;
        case Icon::Film:
            pen.rect(-0.44f, -0.36f, 0.44f, 0.36f, 0.08f);
            pen.line(-0.22f, -0.36f, -0.22f, 0.36f);
            pen.line(0.22f, -0.36f, 0.22f, 0.36f);
            pen.line(-0.44f, 0, -0.22f, 0);
            pen.line(0.22f, 0, 0.44f, 0);
            break;
        case Icon::Keyboard:
            pen.rect(-0.46f, -0.3f, 0.46f, 0.3f, 0.08f);
            for (float x : {-0.27f, -0.09f, 0.09f, 0.27f}) {
                pen.dot(x, -0.1f, 0.035f);
            }
            pen.line(-0.2f, 0.12f, 0.2f, 0.12f);
            break;
        case Icon::Info:
            pen.circle(0, 0, 0.44f);
            pen.line(0, -0.04f, 0, 0.24f);
            pen.dot(0, -0.2f, 0.05f);
            break;
        case Icon::Play:
            pen.triangle(-0.28f, -0.4f, 0.42f, 0, -0.28f, 0.4f);
            break;
        case Icon::Pause:
            pen.filledRect(-0.32f, -0.38f, -0.08f, 0.38f, 0.06f);
            pen.filledRect(0.08f, -0.38f, 0.32f, 0.38f, 0.06f);
            break;
        case Icon::Previous:
            pen.filledRect(-0.4f, -0.36f, -0.28f, 0.36f);
            // The tip at -0.24 stops 0.04 short of the bar's edge at -0.28; Next mirrors these
            // numbers.
            pen.triangle(0.36f, -0.38f, 0.36f, 0.38f, -0.24f, 0);
            break;
        case Icon::Next:
            pen.filledRect(0.28f, -0.36f, 0.4f, 0.36f);
            pen.triangle(-0.36f, -0.38f, -0.36f, 0.38f, 0.24f, 0);
            break;
        case Icon::Speaker:
            speakerBody(pen);
            // Both waves share a centre near the cone's mouth and reach 0.9 radians, about 52
            // degrees, above and below the axis.
            pen.arc(0.02f, 0, 0.2f, -0.9f, 0.9f);
            pen.arc(0.02f, 0, 0.38f, -0.9f, 0.9f);
            break;
        case Icon::SpeakerMuted:
            speakerBody(pen);
            pen.line(0.14f, -0.16f, 0.44f, 0.16f);
            pen.line(0.44f, -0.16f, 0.14f, 0.16f);
            break;
        case Icon::List:
            pen.line(-0.42f, -0.3f, 0.42f, -0.3f);
            pen.line(-0.42f, 0, 0.42f, 0);
            // The last line is cut short at 0.1 to make room for the dot, whose left edge is at
            // 0.24.
            pen.line(-0.42f, 0.3f, 0.1f, 0.3f);
            pen.dot(0.32f, 0.3f, 0.08f);
            break;
        case Icon::Shuffle:
            shuffle(pen);
            break;
        case Icon::Repeat:
            repeat(pen);
            break;
        case Icon::RepeatOne:
            repeat(pen);
            pen.dot(0, 0, 0.1f);
            break;
        case Icon::Star:
            pen.polyline(starPoints(), true);
            break;
        case Icon::StarFilled:
            filledStar(pen);
            break;
        case Icon::Plus:
            pen.line(-0.36f, 0, 0.36f, 0);
            pen.line(0, -0.36f, 0, 0.36f);
            break;
        case Icon::Folder:
            pen.polyline(std::array<ImVec2, 6>{ImVec2{-0.44f, -0.3f}, {-0.12f, -0.3f}, {0, -0.18f}, {0.44f, -0.18f},
                                               {0.44f, 0.34f}, {-0.44f, 0.34f}},
                         true);
            break;
        case Icon::Trash:
            pen.line(-0.38f, -0.26f, 0.38f, -0.26f);
            pen.rect(-0.12f, -0.4f, 0.12f, -0.26f);
            pen.rect(-0.28f, -0.2f, 0.28f, 0.42f);
            break;
        case Icon::Radio:
            pen.dot(0, 0, 0.09f);
            for (float radius : {0.24f, 0.42f}) {
                pen.arc(0, 0, radius, -0.7f, 0.7f);
                // The left-hand mirror of the arc above: pi - 0.7 to pi + 0.7.
                pen.arc(0, 0, radius, 2.441593f, 3.841593f);
            }
            break;
        case Icon::Search:
            pen.circle(-0.08f, -0.08f, 0.28f);
            // The handle starts just outside the lens, whose rim crosses the diagonal at -0.08 +
            // 0.28 x 0.7071, about 0.118.
            pen.line(0.13f, 0.13f, 0.42f, 0.42f);
            break;
        case Icon::Note: {
            pen.dot(-0.2f, 0.28f, 0.14f);
            // The stem runs just inside the head's right edge at -0.2 + 0.14 = -0.06, so the two
            // join without a gap.
            pen.line(-0.07f, 0.28f, -0.07f, -0.4f);
            ImDrawList* list = pen.list();
            list->PathLineTo(pen.at(-0.07f, -0.4f));
            list->PathBezierQuadraticCurveTo(pen.at(0.3f, -0.3f), pen.at(0.32f, 0));
            list->PathStroke(pen.color(), 0, pen.thickness());
            break;
        }
        case Icon::Grid:
            // Each value is a tile's top or left edge; tiles of 0.36 span -0.42 to -0.06 and 0.06
            // to 0.42, which keeps the grid centred with a gap of 0.12.
            for (float y : {-0.42f, 0.06f}) {
                for (float x : {-0.42f, 0.06f}) {
                    pen.rect(x, y, x + 0.36f, y + 0.36f, 0.08f);
                }
            }
            break;
        case Icon::ResetView:
            pen.arc(0, 0, 0.36f, -2.4f, 2.0f);
            // The tip is the arc's end point, 0.36 x (cos 2, sin 2), and the direction is the
            // clockwise tangent there. Changing the arc's radius or end angle means recomputing
            // both.
            pen.arrowhead(-0.1498f, 0.3273f, -0.91f, -0.42f, 0.16f);
            break;
        case Icon::Remote:
            pen.rect(-0.34f, -0.42f, 0.08f, 0.42f, 0.08f);
            pen.line(-0.18f, 0.3f, -0.08f, 0.3f);
            // The waves are centred on the right edge of the body, x = 0.08, so they seem to leave
            // it.
            pen.arc(0.08f, -0.05f, 0.2f, -0.75f, 0.75f);
            pen.arc(0.08f, -0.05f, 0.36f, -0.75f, 0.75f);
            break;
        case Icon::Overlay:
            pen.rect(-0.46f, -0.36f, 0.46f, 0.36f, 0.1f);
            pen.line(-0.28f, 0.06f, 0.28f, 0.06f);
            pen.line(-0.18f, 0.2f, 0.18f, 0.2f);
            break;
        case Icon::Alarm:
            pen.circle(0, 0.04f, 0.36f);
            pen.line(0, 0.04f, 0, -0.16f);
            pen.line(0, 0.04f, 0.14f, 0.12f);
            pen.line(-0.42f, -0.26f, -0.26f, -0.42f);
            pen.line(0.42f, -0.26f, 0.26f, -0.42f);
            break;
        case Icon::Bulb:
            bulb(pen);
            break;
    }
}

}  // namespace

void drawIcon(ImDrawList* drawList, Icon icon, ImVec2 center, float size, ImU32 color, float thickness) {
    const int id = static_cast<int>(icon);
    // The id is tested as an integer because an enum value can be cast from any number. These
    // tests also keep a null list from reaching the pen, which dereferences it unchecked.
    if (drawList == nullptr || id < 0 || id >= kIconCount || (color & IM_COL32_A_MASK) == 0) {
        return;
    }
    drawShapes(IconPen(drawList, center, size, color, thickness), icon);
}

}  // namespace velm::ui

namespace velm::ui {

bool iconButton(const char* id, Icon icon, float diameter, const char* tooltip, bool on) {
    const float scale = ImGui::GetStyle().FontScaleDpi;  // the interface scale (set by applyTheme)
    // The item queries that follow refer to the last submitted item, so no other item may come
    // between them and this call.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(diameter, diameter));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 corner = ImGui::GetItemRectMin();
    const ImVec2 center{corner.x + diameter / 2, corner.y + diameter / 2};
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hovered) {
        const float alpha = ImGui::IsItemActive() ? 0.14f : 0.08f;
        list->AddCircleFilled(center, diameter / 2, ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (tooltip != nullptr) {
            // The text goes through "%s" so that a percent sign in a tooltip is shown rather than
            // read as a format.
            ImGui::SetTooltip("%s", tooltip);
        }
    }
    // The `on` colour wins over the hover colour, so a switched-on button shows hovering by its
    // circle alone.
    const ImVec4 iconColor = on ? color::kAccent : hovered ? color::kText : color::kTextDim;
    // The icon box is half the button: 16 pixels in a 32-pixel button. GetColorU32 also applies
    // the style's global alpha, so the icon fades with the surrounding interface.
    drawIcon(list, icon, center, diameter / 2, ImGui::GetColorU32(iconColor), 1.5f * scale);
    return clicked;
}

// Uses the same icon size and gap as iconTextButton, and the two must change together or the label
// no longer fits its frame. With padding 8, font size 20, scale 1 and a label 50.3 wide, the
// result is 16 + 18 + 6 + 51 = 91.
float iconTextButtonWidth(const char* label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float iconSize = 0.9f * ImGui::GetFontSize();
    const float gap = 6 * style.FontScaleDpi;
    return 2 * style.FramePadding.x + iconSize + gap + std::ceil(ImGui::CalcTextSize(label, nullptr, false).x);
}

bool iconTextButton(const char* label, Icon icon) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float scale = style.FontScaleDpi;
    // The inner button has a fixed id, so the label is what tells these buttons apart; two with
    // the same label in one id scope would collide.
    ImGui::PushID(label);
    const float iconSize = 0.9f * ImGui::GetFontSize();
    const float gap = 6 * scale;
    // Passing false measures the label whole, including anything after "##", which matches AddText
    // below drawing it unshortened.
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, false);
    const ImVec2 size{iconTextButtonWidth(label), 2 * style.FramePadding.y + labelSize.y};
    // The button is submitted without visible text; the icon and label are painted on top of its
    // frame afterwards.
    const bool clicked = ImGui::Button("##btn", size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 textColor = ImGui::GetColorU32(color::kText);
    drawIcon(list, icon, {min.x + style.FramePadding.x + iconSize / 2, (min.y + max.y) / 2}, iconSize, textColor,
             1.4f * scale);
    list->AddText({min.x + style.FramePadding.x + iconSize + gap, min.y + style.FramePadding.y}, textColor, label);
    ImGui::PopID();
    return clicked;
}

bool roundIconButton(const char* id, ImVec2 position, float diameter, Icon icon, float opacity,
                     ImVec4 hoverColor, bool& hovered) {
    // Automatic resizing, together with the zero padding below, fits the window to the button.
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
        ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(position, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The window only carries the button: its square border would frame the round button.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    bool clicked = false;
    // Cleared up front so the caller gets a defined value even when Begin returns false and the
    // body is skipped.
    hovered = false;
    if (ImGui::Begin(id, nullptr, kFlags)) {
        // Submitted before the opacity test, which is why a fully faded button still reacts to the
        // pointer.
        clicked = ImGui::InvisibleButton("##round", ImVec2(diameter, diameter));
        hovered = ImGui::IsItemHovered();
        if (opacity > 0.01f) {
            const ImVec2 corner = ImGui::GetItemRectMin();
            const float radius = diameter / 2;
            const ImVec2 center{corner.x + radius, corner.y + radius};
            ImDrawList* list = ImGui::GetWindowDrawList();
            if (radius >= 0.5f) {
                list->AddCircleFilled(center, radius,
                                      ImGui::ColorConvertFloat4ToU32(withAlpha(color::kPanel, 0.94f * 0.9f * opacity)));
            }
            // The border is drawn half a pixel inside the disc so that its one-pixel stroke does
            // not reach past the edge.
            if (radius - 0.5f >= 0.5f) {
                list->AddCircle(center, radius - 0.5f,
                                ImGui::ColorConvertFloat4ToU32(withAlpha(color::kBorder, 0.2f * 1.4f * opacity)), 0,
                                1.0f);
            }
            const ImVec4 iconColor = hovered ? hoverColor : color::kTextDim;
            // Opacity multiplies the colour's own alpha. ColorConvertFloat4ToU32 leaves out the
            // style's global alpha, so `opacity` alone controls the fading here.
            drawIcon(list, icon, center, 0.45f * diameter,
                     ImGui::ColorConvertFloat4ToU32(withAlpha(iconColor, iconColor.w * opacity)),
                     1.6f * ImGui::GetStyle().FontScaleDpi);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
    }
    // End is required even when Begin returned false, and the pop count must match the two style
    // pushes above.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return clicked;
}

}  // namespace velm::ui
