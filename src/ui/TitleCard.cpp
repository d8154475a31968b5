/*
 * Announces a new track with a card of cover, title, artist, album and wisher at the lower left.
 * trackChanged hurries out the old card and marks a new one as pending; frameStep, reached through
 * follow, advances the clocks and starts the pending card once the old one is gone and its cover
 * is there or no longer waited for. A negative titleCardAge or titleCardPending means none. draw
 * also ends a card by setting its age to -1, so it has to run for the next card to get its turn.
 */
#include "ui/TitleCard.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "ui/Theme.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velm {

namespace {

// Every opacity of the card goes through the style alpha and is drawn only when its byte is not 0.
float styled(float opacity) {
    return std::clamp(opacity * ImGui::GetStyle().Alpha, 0.0f, 1.0f);
}

void shadowedText(ImDrawList* list, ImFont* font, float size, ImVec2 pos, const ImVec4& colour, float opacity,
                  const std::string& text) {
    const float a = styled(opacity);
    if (ui::alphaByte(a) == 0) return;
    // The shadow goes in first so that it lies under the text. A size of 40 moves it 2 px right
    // and 2.6 px down; small text keeps at least 1 px.
    const float d = std::max(0.05f * size, 1.0f);
    list->AddText(font, size, ImVec2(pos.x + d, pos.y + 1.3f * d), ui::rgbAlpha(0, 0, 0, 0.5f * a), text.c_str());
    list->AddText(font, size, pos, ui::packed(colour, a), text.c_str());
}

}  // namespace

// Album "A" and source "B" give "A  ·  B" when the track is known, and just "A" when it is not. An
// empty result makes the element absent in both extraElements and phases.
std::string overlayAlbumLine(const std::string& album, const std::string& source, bool known) {
    if (!known || source.empty()) return album;
    if (album.empty()) return source;
    return album + "  \xC2\xB7  " + source;
}

void TitleCard::trackChanged(const std::string& newTitle, int titleSeconds) {
    if (titleCardAge >= 0) {
        // 1 reads cover.current, 2 reads cover.previous, 0 shows no cover. After a change the old
        // card's picture is looked up in previous; a card that was already there loses its cover.
        titleCardCover = titleCardCover == 1 ? 2 : 0;
        // Moves the start of the exit to now: with hold 6 and age 3 the hold becomes 3. A card
        // already leaving keeps its pace, because its hold lies behind its age.
        if (titleCardHold > titleCardAge) {
            titleCardHold = titleCardAge;
            titleCardFast = true;
        }
    }
    // 0 starts the wait for the new card. An empty title or a setting of 0 also cancels a card
    // that was still waiting.
    titleCardPending = !newTitle.empty() && titleSeconds > 0 ? 0.0f : -1.0f;
}

void TitleCard::follow(NowPlayingTracker& tracker, bool keyChanged, const UiContext& context, float dt,
                       const ui::WishedBy& wishedBy) {
    const Settings* settings = context.settings;
    const int titleSeconds = settings != nullptr ? settings->title_seconds : 0;
    if (keyChanged) trackChanged(tracker.trackDisplay.title, titleSeconds);
    const bool party = settings != nullptr && settings->remote_party && context.remote != nullptr;
    // Runs after trackChanged, so a new card can start in the very frame of the change.
    frameStep(dt, tracker.trackDisplay, tracker.coverArt, party, wishedBy, titleSeconds);
}

void TitleCard::frameStep(float dt, const TrackDisplay& display, CoverArt& cover, bool party,
                          const ui::WishedBy& wishedBy, int titleSeconds) {
    if (titleCardAge >= 0) titleCardAge += dt;
    if (titleCardPending < 0) return;
    titleCardPending += dt;
    // The wait goes on counting while the old card leaves, so the time allowed for the cover may
    // be used up by then.
    if (titleCardAge >= 0) return;
    const bool hasCover = cover.current.texture.get() != 0;
    // Holds the card back only while a cover is pending, and for kCoverWait at most; with nothing
    // pending it starts without a picture.
    if (!hasCover && cover.pending.valid() && titleCardPending <= kCoverWait) return;
    start(display, hasCover, party, wishedBy, titleSeconds);
    // The old card has ended at this point, so nothing here draws from cover.previous any more.
    cover.releasePrevious();
}

void TitleCard::start(const TrackDisplay& display, bool hasCurrentCover, bool party, const ui::WishedBy& wishedBy,
                      int titleSeconds) {
    titleCard = display;
    titleCardCover = hasCurrentCover ? 1 : 0;
    titleCardWish = party && wishedBy && !display.path.empty() ? wishedBy(display.path) : std::string();
    titleCardAge = 0;
    // Counted from age 0. The last element is fully in after kFadeIn plus one kStagger per extra
    // element, so the complete card stands for titleSeconds. extraElements reads the cover, texts
    // and wish, which must be set before this line.
    titleCardHold = static_cast<float>(titleSeconds) + kFadeIn + kStagger * static_cast<float>(extraElements());
    titleCardFast = false;
    titleCardPending = -1;
}

// Since the title is always present, this count is also the index of the last element. Its
// conditions must match those in phases, or the card would end before or after its last element.
int TitleCard::extraElements() const {
    int n = 0;
    if (titleCardCover != 0) ++n;
    if (!titleCard.artist.empty()) ++n;
    if (!overlayAlbumLine(titleCard.album, titleCard.source, titleCard.known).empty()) ++n;
    if (!titleCardWish.empty()) ++n;
    return n;
}

bool TitleCard::ended() const {
    const float fadeOut = titleCardFast ? kFastFadeOut : kFadeOut;
    const float stagger = titleCardFast ? kFastStagger : kStagger;
    // The last element begins to leave this many staggers after the hold and then needs one whole
    // fade-out.
    return titleCardAge > titleCardHold + static_cast<float>(extraElements()) * stagger + fadeOut;
}

std::array<TitleCard::Phase, TitleCard::kElements> TitleCard::phases() const {
    std::array<Phase, kElements> result{};
    result[kCover].present = titleCardCover != 0;
    result[kTitle].present = true;
    result[kArtist].present = !titleCard.artist.empty();
    result[kAlbum].present = !overlayAlbumLine(titleCard.album, titleCard.source, titleCard.known).empty();
    result[kWish].present = !titleCardWish.empty();
    const float fadeOut = titleCardFast ? kFastFadeOut : kFadeOut;
    const float stagger = titleCardFast ? kFastStagger : kStagger;
    int k = 0;
    for (Phase& phase : result) {
        if (!phase.present) continue;
        // Only present elements take an index, so an absent one leaves no gap in the sequence.
        const float index = static_cast<float>(k++);
        // The entry keeps kStagger even on a hurried card; only the exit switches to the fast
        // values, so elements already on screen do not jump.
        const float p = std::clamp((titleCardAge - kStagger * index) / kFadeIn, 0.0f, 1.0f);
        const float e = 1.0f - (1.0f - p) * (1.0f - p) * (1.0f - p);
        const float q = std::clamp((titleCardAge - titleCardHold - stagger * index) / fadeOut, 0.0f, 1.0f);
        const float x = q * q * q;
        phase.entry = e;
        phase.opacity = (1.0f - x) * e;
        // Runs from 1 through 0 to -1. As y points down, elements come up from below, rest in
        // place and leave upwards. A card cut short can have both parts at work at once.
        phase.slide = 1.0f - e - x;
    }
    return result;
}

void TitleCard::draw(const UiContext& context, const ui::OverlayFrame& frame, CoverArt& cover) {
    const int titleSeconds = context.settings != nullptr ? context.settings->title_seconds : 0;
    // Setting the duration to 0 removes the visible card at once and drops the waiting one.
    if (titleSeconds <= 0) {
        titleCardAge = -1;
        titleCardPending = -1;
        return;
    }
    if (titleCardAge < 0) return;

    if (ended()) {
        titleCardAge = -1;
        if (titleCardCover == 2) cover.releasePrevious();
        return;
    }

    const auto phase = phases();
    float largest = 0;
    for (const Phase& p : phase) {
        if (p.present) largest = std::max(largest, p.opacity);
    }
    if (largest <= 0.01f) return;

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = frame.scale;
    // Shrinks the card in low windows: at scale 1, a height of 720 gives 0.8, and below 630 it
    // stays at 0.7.
    const float f = std::clamp(display.y / (900.0f * s), 0.7f, 1.0f);
    const float u = s * f;
    const float margin = 32 * s;
    const bool withCover = phase[kCover].present;
    const float coverSide = 150 * u;
    const float coverBlock = withCover ? coverSide + 22 * u : 0.0f;
    const float x = margin + coverBlock;
    // The layout is built upwards from here: wish, album, artist, title. Each block takes its
    // height off `bottom`, while the slide is added only when drawing, so a moving element does
    // not push its neighbours.
    float bottom = display.y - margin - std::max(0.0f, frame.mediaBarHeight);
    const float cardWidth = std::min(820 * s, 0.7f * display.x);
    const float textLimit = cardWidth - coverBlock - margin;
    const float slideDistance = 36 * u;
    ImFont* font = ImGui::GetFont();
    // GetFontSize already includes the style's font scale, so only f is applied; u would bring in
    // the scale a second time.
    const float F = f * ImGui::GetFontSize();
    ImDrawList* list = ImGui::GetBackgroundDrawList();

    const float backdrop = styled(0.6f * largest);
    if (ui::alphaByte(backdrop) != 0) {
        // Colours go clockwise from the upper left corner: dark at the window edge, fading to
        // nothing at cardWidth.
        list->AddRectFilledMultiColor(ImVec2(0, bottom - coverSide - 50 * u), ImVec2(cardWidth, bottom + 28 * u),
                                      ui::rgbAlpha(0, 0, 5, backdrop), ui::rgbAlpha(0, 0, 5, 0),
                                      ui::rgbAlpha(0, 0, 5, 0), ui::rgbAlpha(0, 0, 5, backdrop));
    }

    const ImageTexture& shown = titleCardCover == 2 ? cover.previous : cover.current;
    const GLuint texture = shown.texture.get();
    const int texWidth = shown.width;
    const int texHeight = shown.height;
    if (withCover && phase[kCover].opacity > 0.01f && texture != 0) {
        const float o = phase[kCover].opacity;
        const ImVec2 pos(margin, bottom - coverSide + phase[kCover].slide * slideDistance);
        const ImVec2 end(pos.x + coverSide, pos.y + coverSide);
        // Crop the picture to its centre square.
        const float aspect = static_cast<float>(texWidth) / static_cast<float>(texHeight < 2 ? 1 : texHeight);
        ImVec2 uv0(0, 0);
        ImVec2 uv1(1, 1);
        // A 600 x 300 picture has aspect 2 and shows u from 0.25 to 0.75; a 300 x 600 one has 0.5
        // and shows the same range of v.
        if (aspect > 1) {
            uv0.x = 0.5f - 0.5f / aspect;
            uv1.x = 0.5f + 0.5f / aspect;
        } else if (aspect < 1) {
            uv0.y = 0.5f - 0.5f * aspect;
            uv1.y = 0.5f + 0.5f * aspect;
        }
        const float rounding = 12 * u;
        if (ui::alphaByte(styled(0.45f * o)) != 0) {
            list->AddRectFilled(ImVec2(pos.x + 5 * u, pos.y + 8 * u), ImVec2(end.x + 5 * u, end.y + 8 * u),
                                ui::rgbAlpha(0, 0, 0, styled(0.45f * o)), rounding);
        }
        if (ui::alphaByte(styled(o)) != 0) {
            list->AddImageRounded(ImTextureRef(static_cast<ImTextureID>(texture)), pos, end, uv0, uv1,
                                  ui::rgbAlpha(255, 255, 255, styled(o)), rounding);
        }
        if (ui::alphaByte(styled(0.12f * o)) != 0) {
            list->AddRect(pos, end, ui::rgbAlpha(255, 255, 255, styled(0.12f * o)), rounding);
        }
    }

    if (phase[kWish].present) {
        const Phase& p = phase[kWish];
        const std::string text = ui::formatCapped(i18n::tr("gewünscht von %s"), text::oneLine(titleCardWish), 159);
        const float fw = 1.15f * F;
        const float chipHeight = 12 * u + fw;
        const float top = bottom - chipHeight + p.slide * slideDistance;
        // Done outside the opacity test, so the lines above keep their place while the chip is
        // still invisible or already gone.
        bottom -= chipHeight + 12 * u;
        const float a = styled(p.opacity);
        if (p.opacity > 0.01f && ui::alphaByte(a) != 0) {
            const float icon = 0.95f * fw;
            const float textWidth = font->CalcTextSizeA(fw, FLT_MAX, 0, text.c_str()).x;
            const ImVec2 chipEnd(x + 14 * u + icon + 8 * u + textWidth + 14 * u, top + chipHeight);
            list->AddRectFilled(ImVec2(x, top), chipEnd, ui::packed(ui::color::kAccent, 0.22f * a), chipHeight / 2);
            list->AddRect(ImVec2(x, top), chipEnd, ui::packed(ui::color::kAccent, 0.45f * a), chipHeight / 2);
            const float cx = x + 14 * u + 0.5f * icon;
            const float cy = top + chipHeight / 2;
            const ImU32 person = ui::packed(ui::color::kAccent, a);
            if (0.2f * icon >= 0.5f) list->AddCircleFilled(ImVec2(cx, cy - 0.2f * icon), 0.2f * icon, person);
            // From pi to 2 pi is the upper half circle, as y points down; filled, it forms the
            // shoulders under the round head.
            list->PathArcTo(ImVec2(cx, cy + 0.42f * icon), 0.34f * icon, ui::kPi, 2 * ui::kPi);
            list->PathFillConvex(person);
            list->AddText(font, fw, ImVec2(x + 14 * u + icon + 8 * u, top + 6 * u), ui::packed(ui::color::kText, a),
                          text.c_str());
        }
    }
    if (phase[kAlbum].present) {
        const Phase& p = phase[kAlbum];
        const float size = 1.2f * F;
        bottom -= 1.25f * size;
        const std::string line = overlayAlbumLine(titleCard.album, titleCard.source, titleCard.known);
        shadowedText(list, font, size, ImVec2(x, bottom + p.slide * slideDistance), ui::color::kTextDim, 0.85f * p.opacity,
                     ui::fit(font, size, line, textLimit));
    }
    if (phase[kArtist].present) {
        const Phase& p = phase[kArtist];
        const float size = 1.6f * F;
        bottom -= 1.3f * size;
        shadowedText(list, font, size, ImVec2(x, bottom + p.slide * slideDistance), ui::color::kAccent, p.opacity,
                     ui::fit(font, size, titleCard.artist, textLimit));
    }
    const Phase& title = phase[kTitle];
    if (title.opacity > 0.01f) {
        const float size = 2.7f * F;
        const float y = bottom - 1.15f * size + title.slide * slideDistance;
        const float a = styled(title.opacity);
        if (ui::alphaByte(a) != 0) {
            // The accent line above the title grows to the right with its entry, up to 84 units,
            // and keeps that length during the exit.
            list->AddRectFilledMultiColor(ImVec2(x, y - 12 * u), ImVec2(x + 84 * u * title.entry, y - 9 * u),
                                          ui::packed(ui::color::kAccent, a), ui::packed(ui::color::kAccent2, a),
                                          ui::packed(ui::color::kAccent2, a), ui::packed(ui::color::kAccent, a));
        }
        shadowedText(list, font, size, ImVec2(x, y), ui::color::kText, title.opacity,
                     ui::fit(font, size, titleCard.title, textLimit));
    }
}

}  // namespace velm
