/*
 * Draws the settings window for one frame: placement, title row, sidebar and page area, all inside
 * one Begin/End pair. The tab table feeds both the sidebar rows and the width they need, and a
 * row's page number is what later picks the page function. The state belongs to the caller: the
 * close button clears the open flag and a sidebar click writes the page number, which the page
 * area reads afterwards in the same frame. Sizes are kept unscaled as constants and multiplied by
 * the scale where they are used.
 */
#include "settingswindow/SettingsWindow.h"

#include "core/I18n.h"
#include "settingswindow/Pages.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <imgui.h>
#include <imgui_internal.h>  // the combo preview drawn as plain text

#include <algorithm>
#include <cmath>

namespace velm::settingswindow {

// Rows are drawn in this order. The info tab has to stay second to last, because the sidebar
// reserves room for exactly two rows at its bottom once it reaches that page.
const std::array<TabInfo, kPageCount> kTabs{{
    {0, 5, "Bild"},
    {1, 30, "Einblendungen"},
    {2, 13, "Klang"},
    {3, 4, "Analyse"},
    {4, 31, "Wecker & Co."},
    {5, 32, "Raumlicht"},
    {6, 29, "Fernsteuerung"},
    {7, 1, "System"},
    {8, 8, "Info"},
    {9, 0, "Kaffee"},
}};

namespace {

constexpr int kInfoPage = 8;
// Compared with the content width after scaling: at scale 1.5 the sidebar folds below 930 pixels.
constexpr float kCompactBelow = 620.0f;
constexpr float kCompactWidth = 44.0f;
constexpr float kTitleSize = 18.0f;
constexpr float kCloseSize = 28.0f;
constexpr float kRowRounding = 7.0f;
const ImVec2 kDefaultSize{860.0f, 640.0f};
const ImVec2 kMinSize{460.0f, 320.0f};

// GetColorU32 also multiplies by the style's alpha, so these tints fade together with the window.
ImU32 white(float alpha) { return ImGui::GetColorU32(ImVec4(1, 1, 1, alpha)); }

// Has to run before Begin, since the SetNextWindow calls only affect the window begun next.
// Position and size apply on first use only, so later moves and resizes by the user survive; the
// constraints apply every frame.
void placeWindow(float s) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 atLeastOne{std::max(display.x, 1.0f), std::max(display.y, 1.0f)};
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Leaves a margin on small displays: at scale 1, a display of 800 x 600 gives a window of 776
    // x 576.
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 24 * s, kDefaultSize.x * s),
                                    std::min(display.y - 24 * s, kDefaultSize.y * s)),
                             ImGuiCond_FirstUseEver);
    // The minimum is capped by the display, so it can't exceed the maximum; on a display 400 wide
    // the minimum width becomes 400 instead of 460. A display size of zero counts as one pixel.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::min(atLeastOne.x, kMinSize.x * s), std::min(atLeastOne.y, kMinSize.y * s)), atLeastOne);
}

// Works on the current window, so it must follow Begin. At display width 1000, a window 860 wide
// at x = 300 moves back to x = 140.
void keepOnScreen() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    // The inner max keeps the upper bound at zero or more, as std::clamp needs; a window larger
    // than the display is pinned to the top left.
    const ImVec2 inside{std::clamp(pos.x, 0.0f, std::max(0.0f, display.x - size.x)),
                        std::clamp(pos.y, 0.0f, std::max(0.0f, display.y - size.y))};
    if (inside.x != pos.x || inside.y != pos.y) ImGui::SetWindowPos(inside, ImGuiCond_Always);
}

void titleRow(bool& open, float s) {
    ImGui::PushFont(nullptr, kTitleSize);
    ImGui::TextUnformatted(i18n::tr("Einstellungen"));
    ImGui::PopFont();
    const float b = kCloseSize * s;
    // The offset counts from the window's left edge, which puts the button flush with the right
    // padding.
    ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - b);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 2 * s);
    // Only the flag changes here; the rest of the window is still drawn for this frame.
    if (ImGui::InvisibleButton("##close", ImVec2(b, b))) open = false;
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, white(hovered ? 0.10f : 0.05f), kRowRounding * s);
    ui::drawIcon(list, ui::Icon::Close, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), b * 0.45f,
                 ImGui::GetColorU32(hovered ? ui::color::kText : ui::color::kTextDim), 1.5f * s);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::Dummy(ImVec2(0, 2 * s));
}

void sidebarRow(const TabInfo& tab, int& page, float width, bool compact) {
    const float d = ImGui::GetStyle().FontScaleDpi;
    const float f = ImGui::GetFontSize();
    // The sidebar repeats this height when it reserves its bottom rows, so change both together.
    const float h = 16 * d + f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Every row uses the same button name; the page number keeps their ids apart.
    ImGui::PushID(tab.page);
    // The click is stored before the selection is tested, so the new row is highlighted in the
    // same frame.
    if (ImGui::InvisibleButton("##page", ImVec2(width, h))) page = tab.page;
    ImGui::PopID();
    const bool selected = tab.page == page;
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (selected) {
        list->AddRectFilled(at, ImVec2(at.x + width, at.y + h), white(0.07f), kRowRounding * d);
        list->AddRectFilled(ImVec2(at.x, at.y + 7 * d), ImVec2(at.x + 3 * d, at.y + h - 7 * d),
                            ImGui::GetColorU32(ui::color::kAccent2), 1.5f * d);
    } else if (hovered) {
        list->AddRectFilled(at, ImVec2(at.x + width, at.y + h), white(0.04f), kRowRounding * d);
    }
    const char* label = i18n::tr(tab.label);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The folded sidebar draws no labels, so the tooltip is what names the page.
        if (compact) ImGui::SetTooltip("%s", label);
    }
    const float iconSize = f * 0.95f;
    const float centreY = at.y + h * 0.5f;
    // Folded, the icon is centred in the row: x = 22 for a width of 44. Otherwise it starts 14
    // scaled pixels from the left.
    const float iconX = compact ? at.x + width * 0.5f : at.x + 14 * d + iconSize * 0.5f;
    const bool lit = selected || hovered;
    const ImVec4 litColor = tab.page == kSupportPage ? ui::color::kHeart : ui::color::kText;
    const ImVec4 iconColor = lit ? litColor : ui::color::kTextDim;
    ui::drawIcon(list, static_cast<ui::Icon>(tab.icon), ImVec2(iconX, centreY), iconSize,
                 ImGui::GetColorU32(iconColor), 1.4f * d);
    if (!compact && label[0] != '\0') {
        const ImU32 textColor = ImGui::GetColorU32(lit ? ui::color::kText : ui::color::kTextDim);
        if ((textColor & IM_COL32_A_MASK) != 0) {
            list->AddText(ImVec2(at.x + 14 * d + iconSize + 10 * d, centreY - f * 0.5f), textColor, label);
        }
    }
}

void sidebar(int& page, float width, bool compact, float s) {
    ImGui::BeginChild("##sidebar", ImVec2(width, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2 * s));
    const float f = ImGui::GetFontSize();
    for (const TabInfo& tab : kTabs) {
        if (tab.page == kInfoPage) {
            // Each row takes its height plus the item spacing. At scale 1 and font size 16 that is
            // 34, so the last two start 68 above the bottom.
            const float bottomRows = ImGui::GetWindowHeight() - 2 * (16 * s + f + 2 * s);
            // In a short window the two rows follow the others after a gap instead of overlapping
            // them, and the sidebar scrolls.
            const float y = std::max(bottomRows, ImGui::GetCursorPosY() + 10 * s);
            ImGui::SetCursorPosY(y);
            const ImVec2 origin = ImGui::GetWindowPos();
            // y is a position in the scrolled content, so the scroll offset is taken off to get
            // screen coordinates. The half pixel centres the thin line on a pixel row.
            const float lineY = std::floor(origin.y + y - 5 * s - ImGui::GetScrollY()) + 0.5f;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x + 6 * s, lineY),
                                                ImVec2(origin.x + width - 6 * s, lineY),
                                                ImGui::GetColorU32(ui::color::kBorder), 1.0f);
        }
        sidebarRow(tab, page, width, compact);
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// The cases match the page numbers in kTabs, not list positions. A new tab needs a case here as
// well.
void drawPage(SettingsView& view, UiContext& context, UiActions& actions) {
    switch (view.page) {
    case 0: pageLook(view, context); break;
    case 1: pageOverlays(view, context); break;
    case 2: pagePlayback(view, context); break;
    case 3: pageAudio(view, context); break;
    case 4: pageExtras(view, context, actions); break;
    case 5: pageLight(view, context, lightPageState()); break;
    case 6: pageRemote(view, context, remotePageQr()); break;
    case 7: pageSystem(view, context, actions); break;
    case kInfoPage: pageInfo(view, context, actions); break;
    case kSupportPage: pageSupport(view); break;
    default: break;  // pages 1 to 6 come later; anything out of range stays empty
    }
}

void pageArea(SettingsView& view, UiContext& context, UiActions& actions) {
    const float s = view.scale;
    ImGui::SameLine(0.0f, 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float x = std::floor(at.x + 8 * s) + 0.5f;
    // The content region is relative to the window, so the window position is added to get a
    // screen coordinate.
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, at.y), ImVec2(x, bottom), ImGui::GetColorU32(ui::color::kBorder),
                                        1.0f);
    // Reserves the gap around the divider, which was only painted and takes no layout space.
    ImGui::Dummy(ImVec2(17 * s, 1));
    ImGui::SameLine(0.0f, 0.0f);
    if (ImGui::BeginChild("##page", ImVec2(0, 0))) drawPage(view, context, actions);
    // EndChild is due even when BeginChild returns false.
    ImGui::EndChild();
}

}  // namespace

float sidebarWidth(bool compact, float s) {
    if (compact) return kCompactWidth * s;
    float width = kCompactWidth * s;
    const float f = ImGui::GetFontSize();
    for (const TabInfo& tab : kTabs) {
        const float text = std::ceil(ImGui::CalcTextSize(i18n::tr(tab.label)).x);
        // The label starts after 24 scaled pixels and an icon of 0.95 font sizes; the sum leaves
        // about 16 scaled pixels on its right.
        width = std::max(width, text + f + 40 * s);
    }
    return width;
}

// Passes on BeginCombo's result: on true the caller adds the entries and calls EndCombo, on false
// it must not.
bool beginComboShowing(const char* id, const char* preview) {
    const bool open = ImGui::BeginCombo(id, "", ImGuiComboFlags_CustomPreview);
    if (ImGui::BeginComboPreview()) {
        ImGui::TextUnformatted(preview);
        ImGui::EndComboPreview();
    }
    return open;
}

void drawSettings(SettingsView& view, UiContext& context, UiActions& actions) {
    const float s = view.scale;
    placeWindow(s);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // A false result means nothing is visible, yet End must still be called to balance Begin.
    if (!ImGui::Begin("##settings", &view.open, flags)) {
        ImGui::End();
        return;
    }
    keepOnScreen();
    titleRow(view.open, s);
    // Measured inside the window, so its padding is already taken off.
    const bool compact = kCompactBelow * s > ImGui::GetContentRegionAvail().x;
    sidebar(view.page, sidebarWidth(compact, s), compact, s);
    pageArea(view, context, actions);
    ImGui::End();
}

}  // namespace velm::settingswindow
