/*
 * Wishes wait in a queue and only the front one is drawn and grows older, so each starts its fade
 * from age 0 when its turn comes. draw advances the queue once per frame, then derives opacity and
 * slide from the front's age and paints the card on the background draw list, behind the GUI's
 * windows. Without party mode the queue is emptied rather than paused.
 */
#include "ui/WishToasts.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "ui/CoverCache.h"
#include "ui/Theme.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>

namespace velm {

namespace {


float widthOf(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x;
}

}  // namespace

void WishToasts::show(std::string who, std::string title, std::string artist, std::filesystem::path cover, int place) {
    // A full queue gives up its front, which is the toast on screen, and not the new wish.
    if (wishToasts.size() >= kMaxToasts) wishToasts.pop_front();
    wishToasts.push_back({text::oneLine(who), text::oneLine(title), text::oneLine(artist), std::move(cover), place, 0.0f});
}

float WishToasts::displayTime() const {
    // Asked anew every frame, so a second wish arriving changes the time of the toast already
    // showing; if that one is older than kCrowdedSeconds by then, the next advance removes it.
    return wishToasts.size() > 1 ? kCrowdedSeconds : kAloneSeconds;
}

bool WishToasts::advance(float dt, bool party) {
    if (wishToasts.empty()) return false;
    if (!party) {
        wishToasts.clear();
        return false;
    }
    wishToasts.front().age += dt;
    if (wishToasts.front().age > displayTime()) {
        wishToasts.pop_front();
        // Also false when more toasts wait: one frame passes without a card, and the next toast
        // begins in the following one.
        return false;
    }
    return true;
}

float WishToasts::opacity() const {
    if (wishToasts.empty()) return 0;
    const float age = wishToasts.front().age;
    const float in = std::clamp(age / kFadeIn, 0.0f, 1.0f);
    const float out = std::clamp((displayTime() - age) / kFadeOut, 0.0f, 1.0f);
    // The smaller ramp wins, so a display time shorter than both fades together still gives a
    // smooth rise and fall.
    return std::min(in, out);
}

std::string WishToasts::header(const std::string& who) {
    if (who.empty()) return i18n::tr("Neuer Wunsch: ");
    return ui::formatCapped(i18n::tr("%s wünscht sich "), who, 159);
}

// A place of 0 or less adds no place text, and the dot stands only between two non-empty parts.
std::string WishToasts::secondLine(const std::string& artist, int place) {
    std::string placeText;
    if (place == 1) {
        placeText = i18n::tr("als Nächstes");
    } else if (place > 1) {
        placeText = ui::formatCapped(i18n::tr("Platz %d in der Liste"), std::to_string(place), 95);
    }
    if (artist.empty()) return placeText;
    if (placeText.empty()) return artist;
    return artist + " \xC2\xB7 " + placeText;
}

void WishToasts::draw(const UiContext& context, const ui::OverlayFrame& frame, CoverCache& thumbs) {
    if (wishToasts.empty()) return;
    const bool party = context.settings != nullptr && context.settings->remote_party;
    if (party) thumbs.update();
    // Must come before front() below: advance may remove the last toast, and only its true result
    // guarantees that one is left.
    if (!advance(ImGui::GetIO().DeltaTime, party)) return;

    const WishToast& toast = wishToasts.front();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = ui::cardUnit(frame.scale, display.y);
    ImFont* font = ImGui::GetFont();
    const std::string head = header(toast.who);
    const std::string quoted = "\xE2\x80\x9E" + toast.title + "\xE2\x80\x9C";  // „title“
    const float maxText = std::min(900 * u, 0.7f * display.x);
    const float headWidth = widthOf(font, 22 * u, head);
    // The title gets what the header leaves, but at least 80 units. With u = 1 and a display 1000
    // wide, maxText is 700: a header of 250 leaves 450, while one of 650 still grants 80 and the
    // card grows past maxText.
    const std::string title = ui::fit(font, 22 * u, quoted, std::max(80 * u, maxText - headWidth));
    const std::string second = ui::fit(font, 17 * u, secondLine(toast.artist, toast.place), maxText);
    const float content = std::max(headWidth + widthOf(font, 22 * u, title), widthOf(font, 17 * u, second));
    const float width = 10 * u + 54 * u + 16 * u + content + 28 * u;
    const float height = 74 * u;
    const float rounding = height / 2;

    const float in = std::clamp(toast.age / kFadeIn, 0.0f, 1.0f);
    const float a = opacity();
    const float x = (display.x - width) / 2;
    // Slides down with a soft stop: 10 units from the top at in = 0, 28 at 0.5 and 34 at 1.
    const float y = 34 * u - 24 * u * (1 - in) * (1 - in);
    const float style = ImGui::GetStyle().Alpha;
    const float alpha = a * style;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRectFilled(ImVec2(x, y + 8 * u), ImVec2(x + width, y + height + 12 * u), ui::rgbAlpha(0, 0, 0, 0.3f * alpha),
                        rounding);
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::rgbAlpha(9, 11, 22, 0.8f * alpha), rounding);
    list->AddRect(ImVec2(x, y), ImVec2(x + width, y + height), ui::packed(ui::kCardEdge, 0.22f * alpha), rounding);
    const unsigned cover = thumbs.get(toast.cover);
    ui::drawCover(list, cover, ImVec2(x + 10 * u, y + 10 * u), 54 * u, 27 * u, a);

    // 80 is the left margin, cover and gap from the width above (10 + 54 + 16).
    const float column = x + 80 * u;
    const float top = y + (height - (22 * u + 3 * u + 17 * u)) / 2;
    const ImU32 text = ui::packed(ui::color::kText, alpha);
    // The name gets the accent colour only where the translated header begins with it; a
    // translation that puts it elsewhere is drawn in one colour.
    if (!toast.who.empty() && head.compare(0, toast.who.size(), toast.who) == 0) {
        list->AddText(font, 22 * u, ImVec2(column, top), ui::packed(ui::color::kAccent, alpha), toast.who.c_str());
        const float nameWidth = widthOf(font, 22 * u, toast.who);
        list->AddText(font, 22 * u, ImVec2(column + nameWidth, top), text, head.c_str() + toast.who.size());
    } else {
        list->AddText(font, 22 * u, ImVec2(column, top), text, head.c_str());
    }
    list->AddText(font, 22 * u, ImVec2(column + headWidth, top), text, title.c_str());
    list->AddText(font, 17 * u, ImVec2(column, top + 22 * u + 3 * u), ui::packed(ui::color::kTextDim, alpha),
                  second.c_str());
}

}  // namespace velm
