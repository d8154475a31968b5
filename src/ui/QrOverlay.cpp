/*
 * Draws the remote control's QR code over the picture, either as a small titled code in a corner
 * or as a party card with the next tracks, who wished them and a hint. One entry point checks the
 * settings and picks the form, and both forms share the cached code. Each works out its whole size
 * first, because the position at the right or bottom edge depends on it, then records the covered
 * rectangle and draws from back to front.
 */
#include "ui/QrOverlay.h"

#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/MediaController.h"
#include "ui/CoverCache.h"
#include "ui/Theme.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velm {

namespace {

constexpr std::size_t kRows = 3;

float widthOf(ImFont* font, float size, const std::string& text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x;
}

}  // namespace

// The relay link wins over the local addresses, of which only the first is used. With neither the
// result is empty, and draw then shows nothing.
std::string QrOverlay::address(const std::string& relayLink, const std::vector<std::string>& lanUrls) {
    if (!relayLink.empty()) return relayLink;
    return lanUrls.empty() ? std::string() : lanUrls.front();
}

int QrOverlay::sizeIndex(int setting) {
    // The result indexes the tables of side lengths, so a stored setting outside 0 to 2 must not
    // get through.
    return std::clamp(setting, 0, 2);
}

float QrOverlay::cornerSide(int sizeSetting, float scale, float displayHeight) {
    const float nominal = kCornerSides[static_cast<std::size_t>(sizeIndex(sizeSetting))] * scale;
    // The side never exceeds 40% of the display height: on 720 pixels the limit is 288, whatever
    // the chosen size and scale.
    return std::floor(std::min(displayHeight * 0.4f, nominal));
}

// Lists the tracks after the current one in playlist order, without wrapping round at the end. The
// list is empty for a station, without a current track and on the last track.
std::vector<QrOverlay::Row> QrOverlay::upcoming(const MediaController* media, const ui::WishedBy& wishedBy) {
    std::vector<Row> rows;
    if (media == nullptr || media->player.nowPlaying.kind != 1 || !media->playlist.current) return rows;
    const auto& tracks = media->playlist.tracks;
    for (std::size_t i = *media->playlist.current + 1; i < tracks.size() && rows.size() < kRows; ++i) {
        const Track& track = tracks[i];
        // A track without a title shows its display name. The wishedBy function may itself be
        // empty, which counts as no wisher.
        rows.push_back({track.title.empty() ? track.displayName() : track.title, track.artist,
                        wishedBy ? wishedBy(track.path) : std::string(), track.path});
    }
    return rows;
}

void QrOverlay::draw(const UiContext& context, const ui::OverlayFrame& frame, const std::string& addressText,
                     const ui::WishedBy& wishedBy, CoverCache& thumbs) {
    // Cleared before any early return, so a hidden overlay does not keep the rectangle of an
    // earlier frame.
    qrOverlayRect = {};
    const Settings* settings = context.settings;
    if (settings == nullptr || !settings->remote_enabled || !settings->remote_qr_overlay || context.remote == nullptr) {
        return;
    }
    if (addressText.empty()) return;
    if (settings->remote_party && settings->remote_party_card) {
        drawPartyCard(context, frame, addressText, wishedBy, thumbs);
    } else {
        drawCorner(context, frame, addressText);
    }
}

void QrOverlay::drawCorner(const UiContext& context, const ui::OverlayFrame& frame, const std::string& addressText) {
    const Settings& settings = *context.settings;
    qr.update(addressText);
    if (qr.size <= 0) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = frame.scale;
    const float side = cornerSide(settings.remote_qr_size, s, display.y);
    // The same arithmetic as in QrCode::draw, repeated because the layout needs the plate's real
    // size before it is drawn. The two must stay equal, or the title and the rectangle no longer
    // match the plate.
    const float m = std::floor(side / static_cast<float>(qr.size + 8));
    const float plate = m * static_cast<float>(qr.size + 8);
    const std::string title = i18n::tr(settings.remote_party ? "Musik wünschen" : "Fernsteuerung");
    const ImVec2 titleSize = ImGui::CalcTextSize(title.c_str());
    const float titleWidth = std::ceil(titleSize.x);
    const float blockHeight = plate + 6 * s + titleSize.y;
    // Corners 1 and 3 are on the right, 2 and 3 at the bottom; any other value means top left.
    const int corner = settings.remote_qr_corner;
    const bool right = corner == 1 || corner == 3;
    const bool bottom = corner == 2 || corner == 3;
    const float x = right ? display.x - 18 * s - plate : 18 * s;
    const float y = bottom ? display.y - 18 * s - blockHeight : 74 * s;
    // The background list lies behind all ImGui windows, so open windows cover the code.
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    qr.draw(list, ImVec2(x, y), side, 1.0f, s);
    qrOverlayRect = {x, y, x + plate, y + blockHeight};
    const ImVec2 titlePos(x + (plate - titleWidth) / 2, y + plate + 6 * s);
    // A dark copy shifted by one pixel goes first and serves as a shadow that keeps the title
    // readable on bright pictures.
    list->AddText(ImVec2(titlePos.x + 1, titlePos.y + 1), IM_COL32(0, 0, 0, 160), title.c_str());
    list->AddText(titlePos, ui::packed(ui::color::kText, ImGui::GetStyle().Alpha), title.c_str());
}

void QrOverlay::drawPartyCard(const UiContext& context, const ui::OverlayFrame& frame, const std::string& addressText,
                              const ui::WishedBy& wishedBy, CoverCache& thumbs) {
    // Runs before the code is checked, so the thumbnail cache gets its update even in a frame that
    // draws no card.
    thumbs.update();
    qr.update(addressText);
    if (qr.size <= 0) return;  // an address beyond any code: nothing to lead the guests anywhere
    const Settings& settings = *context.settings;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = frame.scale;
    const float u = ui::cardUnit(s, display.y);
    const float n = static_cast<float>(std::max(qr.size, 1));
    const float qrSide = kCardSides[static_cast<std::size_t>(sizeIndex(settings.remote_qr_size))] * u;
    // Rounded down to a whole multiple of the module count, so QrCode::draw arrives at the same
    // size when given this as its side. With 29 modules and a side of 170.6, floor(170 / 37) = 4
    // and the plate is 148.
    const float plate = std::floor(std::floor(qrSide) / (n + 8)) * (n + 8);

    const std::vector<Row> rows = upcoming(context.media, context.remote != nullptr ? wishedBy : ui::WishedBy());
    // The 300 units beside the plate leave 236 for the hint after margins and gap. The 45% limit
    // comes last and wins on a narrow display: 470 shrinks to 450 at a width of 1000.
    const float width = std::min(std::max(300 * u + plate, 470 * u), 0.45f * display.x);
    const float inner = width - 44 * u;
    const float listHeight = rows.empty() ? 1.6f * 16 * u : static_cast<float>(rows.size()) * 70 * u;
    // The terms follow the drawing order: margin, heading, list, gap, divider, gap, plate, margin.
    // With u = 1, three rows and a plate of 148 that is 463. A change to a distance below has to
    // be made here too.
    const float height = 22 * u + 26 * u + listHeight + 16 * u + 1 + 18 * u + plate + 22 * u;
    const int corner = settings.remote_qr_corner;
    const bool right = corner == 1 || corner == 3;
    const bool bottom = corner == 2 || corner == 3;
    const float x = right ? display.x - 36 * u - width : 36 * u;
    // A card at the bottom keeps clear of the media bar in proportion to the bar's opacity, so it
    // moves smoothly as the bar fades: 80 pixels at 0.5 lift it by 40. A negative bar height
    // counts as none.
    const float y = bottom ? display.y - 36 * u - std::max(0.0f, frame.mediaBarHeight) * frame.mediaBarAlpha - height
                           : 74 * s;
    qrOverlayRect = {x, y, x + width, y + height};

    // Colours given straight to a draw list do not get the style's alpha, so it is multiplied in
    // by hand.
    const float style = ImGui::GetStyle().Alpha;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    ImFont* font = ImGui::GetFont();
    list->AddRectFilled(ImVec2(x + 4 * u, y + 10 * u), ImVec2(x + width + 4 * u, y + height + 14 * u),
                        ui::rgbAlpha(0, 0, 0, 0.28f * style), 22 * u);
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), ui::rgbAlpha(9, 11, 22, 0.8f * style), 18 * u);
    list->AddRect(ImVec2(x, y), ImVec2(x + width, y + height), ui::packed(ui::kCardEdge, 0.22f * style), 18 * u);

    const ImU32 text = ui::packed(ui::color::kText, style);
    const ImU32 dim = ui::packed(ui::color::kTextDim, style);
    list->AddText(font, 14 * u, ImVec2(x + 22 * u, y + 22 * u), dim, i18n::tr("ALS NÄCHSTES"));
    const float listTop = y + 22 * u + 26 * u;
    const float innerRight = x + 22 * u + inner;
    if (rows.empty()) {
        const std::string empty = ui::fit(font, 16 * u, i18n::tr("Noch nichts geplant – wünsch dir was!"), inner);
        list->AddText(font, 16 * u, ImVec2(x + 22 * u, listTop + 3.2f * u), dim, empty.c_str());
    }
    float rowTop = listTop;
    for (std::size_t i = 0; i < rows.size(); ++i, rowTop += 70 * u) {
        const Row& row = rows[i];
        const float centre = rowTop + 35 * u;
        if (i > 0) {
            list->AddLine(ImVec2(x + 22 * u, rowTop), ImVec2(innerRight, rowTop), ui::rgbAlpha(255, 255, 255, 0.07f * style));
        }
        const unsigned cover = thumbs.get(row.path);
        // Passed as 1 because drawCover multiplies in the style alpha itself.
        ui::drawCover(list, cover, ImVec2(x + 22 * u, centre - 26 * u), 52 * u, 8 * u, 1.0f);
        // Stays 0 without a wisher, which gives the title and artist the full width.
        float pillShare = 0;
        if (!row.wisher.empty()) {
            // Cutting the name at 120 units limits the pill to 144, and to 156 with its gap. On a
            // card 470 units wide that still leaves 204 of the 360 units for the title.
            const std::string label = ui::fit(font, 15 * u, row.wisher, 120 * u);
            const float pillWidth = widthOf(font, 15 * u, label) + 24 * u;
            const ImVec2 pill(innerRight - pillWidth, centre - 11.5f * u);
            const ImVec2 pillEnd(innerRight, pill.y + 23 * u);
            list->AddRectFilled(pill, pillEnd, ui::packed(ui::color::kAccent, 0.24f * style), 11.5f * u);
            list->AddRect(pill, pillEnd, ui::packed(ui::color::kAccent, 0.5f * style), 11.5f * u);
            list->AddText(font, 15 * u, ImVec2(pill.x + 12 * u, pill.y + 4 * u), text, label.c_str());
            pillShare = pillWidth + 12 * u;
        }
        const float column = x + 22 * u + 52 * u + 14 * u;
        const float columnWidth = innerRight - pillShare - column;
        const float titleTop = centre - 19.5f * u;
        list->AddText(font, 20 * u, ImVec2(column, titleTop), text, ui::fit(font, 20 * u, row.title, columnWidth).c_str());
        if (!row.artist.empty()) {
            list->AddText(font, 16 * u, ImVec2(column, titleTop + 23 * u), dim,
                          ui::fit(font, 16 * u, row.artist, columnWidth).c_str());
        }
    }

    // Derived from the list's computed height, not from the last row drawn, so it also holds for
    // the one-line empty list.
    const float divider = listTop + listHeight + 16 * u;
    list->AddLine(ImVec2(x + 22 * u, divider), ImVec2(innerRight, divider), ui::packed(ui::kCardEdge, 0.22f * style));
    const ImVec2 qrPos(x + 22 * u, divider + 1 + 18 * u);
    qr.draw(list, qrPos, plate, 1.0f, s);

    const float hintLeft = qrPos.x + plate + 20 * u;
    const float hintWidth = innerRight - hintLeft;
    const float blockHeight = 30 * u + 8 * u + 2.4f * 17 * u;
    // Centres the three hint lines, 78.8 units high together, against the plate: with a plate of
    // 148 and u = 1 they start 34.6 below its top.
    const float hintTop = qrPos.y + (plate - blockHeight) / 2;
    list->AddText(font, 30 * u, ImVec2(hintLeft, hintTop), text,
                  ui::fit(font, 30 * u, i18n::tr("Wünsch dir was"), hintWidth).c_str());
    list->AddText(font, 17 * u, ImVec2(hintLeft, hintTop + 38 * u), dim,
                  ui::fit(font, 17 * u, i18n::tr("Handy-Kamera auf den Code,"), hintWidth).c_str());
    list->AddText(font, 17 * u, ImVec2(hintLeft, hintTop + 38 * u + 1.4f * 17 * u), dim,
                  ui::fit(font, 17 * u, i18n::tr("Titel suchen, fertig."), hintWidth).c_str());
}

}  // namespace velm
