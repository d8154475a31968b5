/*
 * Shows the window for picking a visualisation: category tabs on the left, a grid of picture cards
 * on the right and a key hint below. The caller keeps `category` between frames, and draw uses -1
 * in it to mean closed: the first open frame replaces it with the current mode's category and has
 * the cards scroll to the current one. Tabs are handled before cards, so a click on a tab changes
 * the grid in the same frame, and a click on a card writes straight to the settings. The pictures
 * are loaded once, when the window is first shown.
 */
#include "ui/ModeMenu.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "render/Resources.h"
#include "ui/Icons.h"
#include "ui/KeyRules.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace velm::ui {
namespace {

// Positions and sizes are for scale 1 and are multiplied where used; kTitleSize is the exception
// and goes to ImGui unscaled.
constexpr float kFirstX = 16.0f;
constexpr float kFirstY = 74.0f;
constexpr float kFirstWidth = 820.0f;
constexpr float kMinHeight = 220.0f;
constexpr float kMaxHeight = 620.0f;
constexpr float kMinWidth = 440.0f;
constexpr float kSideRoom = 32.0f;
constexpr float kTopRoom = 90.0f;
constexpr float kTitleSize = 18.0f;
constexpr float kCloseSize = 28.0f;
constexpr float kCategoryColumn = 168.0f;
constexpr float kTabWidth = 160.0f;
constexpr float kTabHeight = 34.0f;
constexpr float kThreeColumns = 510.0f;  // card list width from which three columns fit
constexpr float kCardRounding = 10.0f;
constexpr float kCardTextInset = 11.0f;
constexpr float kTaglineScale = 0.86f;
constexpr float kNameLine = 1.25f;       // name line height in font sizes
constexpr float kHintScale = 0.88f;
constexpr int kBadgedCards = 9;          // the digit keys reach the first nine cards

constexpr ImGuiWindowFlags kMenuFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// Colours fade with the interface: GetColorU32 multiplies by the style's alpha.
ImU32 colour(ImVec4 c, float alpha) { return ImGui::GetColorU32(withAlpha(c, alpha)); }
ImU32 white(float alpha) { return colour(ImVec4(1, 1, 1, 1), alpha); }

}  // namespace

CardGrid cardGrid(float availableWidth, float scrollbarWidth, float spacingX, float scale, float fontSize) {
    CardGrid grid;
    // The scrollbar's width is taken off whether or not it shows, so the cards keep their size
    // when it appears.
    const float width = availableWidth - scrollbarWidth;
    grid.columns = width >= kThreeColumns * scale ? 3 : 2;
    const auto columns = static_cast<float>(grid.columns);
    // Rounded down so that a row cannot grow wider than the list. With 640 available, a scrollbar
    // of 14, spacing 8, scale 1 and font 16: 626 gives three columns of 203, pictures 114 high and
    // cards 163.76 high.
    grid.cardWidth = std::floor((width - spacingX * (columns - 1)) / columns);
    grid.thumbHeight = std::floor(grid.cardWidth * 9.0f / 16.0f);
    grid.cardHeight = grid.thumbHeight + 16.0f * scale + kNameLine * fontSize + kTaglineScale * fontSize;
    return grid;
}

ImVec2 modeMenuFirstSize(ImVec2 display, float scale, float mediaBarHeight) {
    const float width = std::min(kFirstWidth * scale, display.x - kSideRoom * scale);
    // At 1080 high and scale 1 with 96 covered by the media bar, 894 is left and the upper limit
    // makes it 620; at 600 high the result is 414.
    const float height = std::clamp(display.y - kTopRoom * scale - std::max(0.0f, mediaBarHeight), kMinHeight * scale,
                                    kMaxHeight * scale);
    return {width, height};
}

// Limited by the maximum, so the two constraints cannot contradict each other: a display of 400 x
// 200 gives exactly that as the minimum, not 440 x 220.
ImVec2 modeMenuMinSize(ImVec2 display, float scale) {
    const ImVec2 d = modeMenuMaxSize(display);
    return {std::min(d.x, kMinWidth * scale), std::min(d.y, kMinHeight * scale)};
}

// At least one pixel, as the display size can be 0 while the application's window is minimised.
ImVec2 modeMenuMaxSize(ImVec2 display) { return {std::max(display.x, 1.0f), std::max(display.y, 1.0f)}; }

ImVec2 keepOnDisplay(ImVec2 position, ImVec2 size, ImVec2 display) {
    const auto clampAxis = [](float at, float extent, float room) {
        // The inner maximum gives 0 when the window is larger than the display, so its top left
        // corner stays reachable. A window 820 wide at x = 1200 on a display 1920 wide moves to
        // 1100.
        return std::max(0.0f, std::min(at, std::max(0.0f, room - extent)));
    };
    return {clampAxis(position.x, size.x, display.x), clampAxis(position.y, size.y, display.y)};
}

void ModeMenu::releaseThumbnails() {
    // Puts an empty image in place of each one, last to first. thumbsLoaded stays set, so a later
    // draw does not load them again and shows the plain fill.
    for (auto it = thumbs.rbegin(); it != thumbs.rend(); ++it) *it = ImageTexture{};
}

void ModeMenu::loadThumbnails() {
    // Set before the loop, so pictures that are missing or fail to load are not tried again on
    // every frame.
    thumbsLoaded = true;
    for (int id = 0; id < kModeCount; ++id) {
        char name[32];
        // Mode 3 looks for "thumbs/03.jpg". A mode without a picture keeps its empty image, and
        // its card gets a plain fill.
        std::snprintf(name, sizeof name, "thumbs/%02d.jpg", id);
        if (findResource(name).empty()) continue;
        thumbs[static_cast<std::size_t>(id)] = loadImageTexture(name);
    }
}

void ModeMenu::draw(UiContext& context, bool& open, int& category, float scale, float mediaBarHeight) {
    if (!open || context.settings == nullptr) {
        // Forgetting the category makes the next opening start at the mode that is current by
        // then.
        category = -1;
        return;
    }
    const float s = scale;
    const int currentCategory = modeInfo(context.settings->mode).category;
    const bool justOpened = category < 0;
    if (justOpened) category = currentCategory;

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Applies when the window first appears; after that the user's own position and size hold for
    // the session, as the flags keep them out of ImGui's saved settings.
    ImGui::SetNextWindowPos(ImVec2(kFirstX * s, kFirstY * s), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(modeMenuFirstSize(display, s, mediaBarHeight), ImGuiCond_FirstUseEver);
    // Passed on every frame because the display can change size while the menu is open.
    ImGui::SetNextWindowSizeConstraints(modeMenuMinSize(display, s), modeMenuMaxSize(display));
    if (!ImGui::Begin("##modemenu", &open, kMenuFlags)) {
        // ImGui requires End even when Begin returns false.
        ImGui::End();
        return;
    }
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 inside = keepOnDisplay(at, ImGui::GetWindowSize(), display);
    // Brings the window back after a drag over the edge or a smaller display.
    if (inside.x != at.x || inside.y != at.y) ImGui::SetWindowPos(inside);

    if (!thumbsLoaded) loadThumbnails();

    // nullptr keeps the current font and changes its size alone; ImGui applies its own scale on
    // top.
    ImGui::PushFont(nullptr, kTitleSize);
    ImGui::TextUnformatted(i18n::tr("Visualisierungen"));
    ImGui::PopFont();
    ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - kCloseSize * s);
    // Clearing `open` takes effect on the next frame; this one is still drawn to its end.
    if (iconButton("##close", Icon::Close, kCloseSize * s, i18n::tr("Schließen (V)"))) open = false;
    ImGui::Dummy(ImVec2(0, 4.0f * s));

    const ImGuiStyle& style = ImGui::GetStyle();
    // What remains after the hint: one text line, the item spacing and the small gaps. Both child
    // areas get this height, so they scroll inside and do not push the hint out.
    const float body = ImGui::GetContentRegionAvail().y - (ImGui::GetFontSize() + style.ItemSpacing.y + 6.0f * s);
    drawCategories(category, currentCategory, s, body);
    ImGui::SameLine(0.0f, 10.0f * s);
    drawCards(context, category, justOpened, s, body);

    ImGui::Dummy(ImVec2(0, 2.0f * s));
    ImGui::PushFont(nullptr, style.FontSizeBase * kHintScale);
    ImGui::PushStyleColor(ImGuiCol_Text, color::kTextDim);
    ImGui::TextWrapped("%s", i18n::tr("Pfeiltasten: Modus/Kategorie  ·  1–9: Auswahl  ·  Ziehen: drehen  ·  "
                                      "Rad: zoomen  ·  R: zurück"));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 2.0f));
    ImGui::End();
}

void ModeMenu::drawCategories(int& category, int currentCategory, float s, float height) const {
    ImGui::BeginChild("##categories", ImVec2(kCategoryColumn * s, height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoBackground);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float fontSize = ImGui::GetFontSize();
    // Remembers the tab at the start of the loop. A click changes `category` midway, and comparing
    // with that could highlight two tabs in one frame.
    const int shown = category;
    for (const CategoryInfo& info : kCategories) {
        const int count = modesInCategory(info.id);
        if (count == 0) continue;
        // The buttons share one label, so the category's id is what tells them apart.
        ImGui::PushID(info.id);
        if (ImGui::InvisibleButton("##cat", ImVec2(kTabWidth * s, kTabHeight * s))) category = info.id;
        const bool hovered = ImGui::IsItemHovered();
        const bool selected = info.id == shown;
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        if (selected || hovered) draw->AddRectFilled(min, max, white(selected ? 0.07f : 0.04f), 8.0f * s);
        if (selected) {
            draw->AddRectFilled(ImVec2(min.x, min.y + 7.0f * s), ImVec2(min.x + 3.0f * s, max.y - 7.0f * s),
                                colour(color::kAccent, 1.0f), 2.0f * s);
        }
        const float textTop = min.y + (kTabHeight * s - fontSize) * 0.5f;
        draw->AddText(ImVec2(min.x + 14.0f * s, textTop), colour(selected ? color::kText : color::kTextDim, 1.0f),
                      i18n::tr(info.name));
        char number[16];
        std::snprintf(number, sizeof number, "%d", count);
        // The count is right-aligned, so its width decides where it starts and where the dot
        // beside it goes.
        const float numberWidth = std::ceil(ImGui::CalcTextSize(number).x);
        draw->AddText(ImVec2(max.x - 10.0f * s - numberWidth, textTop), colour(color::kTextDim, 0.6f), number);
        // The dot marks the category of the running mode, which can differ from the tab being
        // looked at.
        if (info.id == currentCategory) {
            draw->AddCircleFilled(ImVec2(max.x - 18.0f * s - numberWidth, min.y + 17.0f * s), 2.5f * s,
                                  colour(color::kAccent, 1.0f));
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void ModeMenu::drawCards(UiContext& context, int category, bool justOpened, float s, float height) const {
    Settings& settings = *context.settings;
    // Width 0 takes all the room to the right of the tabs.
    ImGui::BeginChild("##modecards", ImVec2(0, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    const float taglineSize = kTaglineScale * fontSize;
    const CardGrid grid = cardGrid(ImGui::GetContentRegionAvail().x, style.ScrollbarSize, style.ItemSpacing.x, s,
                                   fontSize);
    const float rounding = kCardRounding * s;
    const float textWidth = grid.cardWidth - 2.0f * kCardTextInset * s;
    // Kept from before the loop, since a click below changes settings.mode while the cards are
    // still being drawn.
    const int currentMode = settings.mode;
    int index = 0;
    for (const ModeInfo& info : kModes) {
        if (info.category != category) continue;
        // `index` counts the cards of this category alone, so with three columns the cards 0, 3
        // and 6 begin a new row.
        if (index % grid.columns != 0) ImGui::SameLine();
        ImGui::PushID(info.id);
        if (ImGui::InvisibleButton("##mode", ImVec2(grid.cardWidth, grid.cardHeight))) settings.mode = info.id;
        // Read after the button, so a clicked card is highlighted in the same frame.
        const bool selected = settings.mode == info.id;
        const bool hovered = ImGui::IsItemHovered();
        // Must follow the card's button, as ImGui scrolls to the last item. Limited to the opening
        // frame, because repeating it would undo the user's own scrolling.
        if (justOpened && info.id == currentMode) ImGui::SetScrollHereY(0.5f);
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        draw->AddRectFilled(min, max, white(selected ? 0.08f : hovered ? 0.06f : 0.035f), rounding);
        const ImVec2 thumbMax{max.x, min.y + grid.thumbHeight};
        // Indexed by the mode's id, not by its place in the grid.
        const ImageTexture& thumb = thumbs[static_cast<std::size_t>(info.id)];
        if (thumb.texture) {
            draw->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(thumb.texture.get())), min, thumbMax,
                                  ImVec2(0, 0), ImVec2(1, 1), white(selected || hovered ? 1.0f : 0.86f), rounding,
                                  ImDrawFlags_RoundCornersTop);
        } else {
            draw->AddRectFilled(min, thumbMax, white(0.03f), rounding, ImDrawFlags_RoundCornersTop);
        }
        if (selected) {
            draw->AddRect(min, max, colour(color::kAccent, 0.9f), rounding, 0, 2.0f * s);
        } else {
            draw->AddRect(min, max, colour(color::kBorder, color::kBorder.w), rounding, 0, 1.0f);
        }
        const char* tagline = i18n::tr(info.tagline);
        const ImVec2 nameAt{min.x + kCardTextInset * s, min.y + grid.thumbHeight + 8.0f * s};
        // Name and tagline are cut to the card's width at their own font sizes; the tooltip shows
        // the whole tagline.
        const std::string name = fitText(i18n::tr(info.name), fontSize, textWidth);
        draw->AddText(font, fontSize, nameAt, colour(color::kText, 1.0f), name.c_str());
        const std::string line = fitText(tagline, taglineSize, textWidth);
        draw->AddText(font, taglineSize, ImVec2(nameAt.x, nameAt.y + kNameLine * fontSize),
                      colour(color::kTextDim, 1.0f), line.c_str());
        if (hovered) {
            ImGui::SetTooltip("%s", tagline);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (index < kBadgedCards) {
            char digit[12];
            std::snprintf(digit, sizeof digit, "%d", index + 1);
            const ImVec2 text = ImGui::CalcTextSize(digit);
            // A square from the digit's height plus 2 above and below at scale 1, so all badges
            // are the same size whatever the digit's width.
            const float side = text.y + 4.0f * s;
            const ImVec2 boxMin{max.x - 7.0f * s - side, min.y + 7.0f * s};
            draw->AddRectFilled(boxMin, ImVec2(boxMin.x + side, boxMin.y + side), colour(ImVec4(0, 0, 0, 1), 0.55f),
                                5.0f * s);
            draw->AddText(ImVec2(boxMin.x + (side - std::ceil(text.x)) * 0.5f, boxMin.y + (side - text.y) * 0.5f),
                          colour(color::kText, 0.8f), digit);
        }
        ImGui::PopID();
        ++index;
    }
    // This option belongs to mode 0, so it appears below the cards when that mode is chosen and
    // its category is shown.
    if (settings.mode == 0 && category == 0) {
        ImGui::Dummy(ImVec2(0, 4.0f * s));
        ImGui::Checkbox(i18n::tr("Bass in der Mitte (gespiegelt)"), &settings.mirror_bars);
    }
    ImGui::EndChild();
}

}  // namespace velm::ui
