/*
 * Each frame, draw checks the clock settings, turns the current time into local hours, minutes and
 * seconds, measures the digits or the dial, finds its corner and paints it. Size comes first
 * because place needs it to align the clock, and dodge needs the corner from place to test for an
 * overlap. The static helpers work only from their arguments; draw alone reads the settings,
 * ImGui's state and the replaceable time source. Nothing is kept from one frame to the next.
 */
#include "ui/ClockOverlay.h"

#include "core/Settings.h"
#include "ui/Theme.h"
#include "ui/UiContext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace velm {

namespace {

// Text heights and dial diameters in pixels before scaling, indexed by the size setting.
constexpr std::array<float, 3> kFontBase = {28, 44, 64};
constexpr std::array<float, 3> kDiameterBase = {72, 112, 160};
constexpr ImVec4 kFace{5 / 255.0f, 8 / 255.0f, 20 / 255.0f, 1};

// place and bottomRow both go through this clamp, so they agree on the row even for a bad setting:
// -1 counts as 0 and 9 as 5.
int clampedPosition(int position) {
    return std::clamp(position, 0, 5);
}

bool bottomRow(int position) {
    return clampedPosition(position) >= 3;
}

// Degrees run clockwise from 12 o'clock. Screen y grows downwards, so the cosine is subtracted: 0
// degrees points up, and 90 degrees at distance 10 gives (centre.x + 10, centre.y).
ImVec2 onDial(ImVec2 centre, float degrees, float distance) {
    const float theta = degrees * ui::kPi / 180.0f;
    return ImVec2(centre.x + distance * std::sin(theta), centre.y - distance * std::cos(theta));
}

// A hand from behind the centre to its tip, ending in a round dot.
void hand(ImDrawList* list, ImVec2 centre, float degrees, float radius, float length, float thickness, float dot,
          ImU32 colour) {
    const ImVec2 back = onDial(centre, degrees + 180.0f, 0.12f * radius);
    const ImVec2 tip = onDial(centre, degrees, length * radius);
    list->AddLine(ImVec2(back.x + 0.5f, back.y + 0.5f), ImVec2(tip.x + 0.5f, tip.y + 0.5f), colour, thickness);
    // A dot with a radius below half a pixel is left out.
    if (dot >= 0.5f) list->AddCircleFilled(tip, dot, colour);
}

}  // namespace

ClockTime ClockOverlay::localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch = when.time_since_epoch();
    // The remainder keeps the sign of the count, so a time before the epoch gives a negative one:
    // -250 becomes 750 below.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

ClockOverlay::Hands ClockOverlay::hands(const ClockTime& time) {
    // The elapsed part of the hour, down to milliseconds, lets the hour and minute hands glide,
    // while the second hand uses whole seconds. At 15:30:00 the fraction is 0.5, the hour hand
    // stands at 360 * 3.5 / 12 = 105 degrees and the minute hand at 180.
    const float minuteFraction =
        (static_cast<float>(time.minute) + (static_cast<float>(time.second) + static_cast<float>(time.millis) / 1000.0f) / 60.0f) /
        60.0f;
    return {360.0f * (static_cast<float>(time.hour % 12) + minuteFraction) / 12.0f, 360.0f * minuteFraction,
            360.0f * static_cast<float>(time.second) / 60.0f};
}

std::string ClockOverlay::digits(const ClockTime& time, bool seconds) {
    char buffer[16];
    if (seconds) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", time.hour, time.minute);
    }
    return buffer;
}

// Only the bottom row gives way to the media bar. A 200 x 50 clock at position 5 in 1920 x 1080
// with scale 1 lands at (1702, 1012) without a bar and at (1702, 952) above one of 60 pixels.
ImVec2 ClockOverlay::place(int position, ImVec2 display, float w, float h, float scale, float bar) {
    const float m = 18 * scale;
    const float centreX = std::floor((display.x - w) / 2);
    switch (clampedPosition(position)) {
        case 0: return ImVec2(m, 74 * scale);
        case 1: return ImVec2(centreX, m);
        case 2: return ImVec2(display.x - m - w, 74 * scale);
        case 3: return ImVec2(m, display.y - m - bar - h);
        case 4: return ImVec2(centreX, display.y - 56 * scale - bar - h);
        default: return ImVec2(display.x - m - w, display.y - m - bar - h);
    }
}

// Only the y coordinate changes. The comparisons are strict, so edges that merely touch are no
// overlap. For a code starting at y 900, a bottom-row clock 50 high at scale 1 moves to 900 - 12 -
// 50 = 838.
float ClockOverlay::dodge(int position, ImVec2 topLeft, float w, float h, const Rect& qr, float scale) {
    const bool present = qr[2] > qr[0];
    const bool overlaps = topLeft.x < qr[2] && topLeft.x + w > qr[0] && topLeft.y < qr[3] && topLeft.y + h > qr[1];
    if (!present || !overlaps) return topLeft.y;
    return bottomRow(position) ? qr[1] - 12 * scale - h : qr[3] + 12 * scale;
}

void ClockOverlay::draw(const UiContext& context, const ui::OverlayFrame& frame, const Rect& qrOverlayRect) {
    const Settings* settings = context.settings;
    // Mode 0 hides the clock and mode 2 shows it in full screen only; other values show it
    // throughout.
    if (settings == nullptr || settings->clock_mode == 0 || (settings->clock_mode == 2 && !context.fullscreen)) return;

    const ClockTime time = localTime(now());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float s = frame.scale;
    // Low windows shrink the clock, to 70 % at the least. A height of 720 at scale 1 gives 0.8, so
    // the middle digits become floor(0.8 * 44) = 35 pixels.
    const float f = std::clamp(display.y / (900.0f * s), 0.7f, 1.0f);
    // The clamp keeps an out-of-range setting from indexing past the three-element tables.
    const auto sizeIndex = static_cast<std::size_t>(std::clamp(settings->clock_size, 0, 2));
    const bool analog = settings->clock_style == 1;
    ImFont* font = ImGui::GetFont();
    float fontSize = 0;
    std::string text;
    float w = 0;
    float h = 0;
    if (analog) {
        w = h = std::floor(f * s * kDiameterBase[sizeIndex]);
    } else {
        fontSize = std::floor(f * s * kFontBase[sizeIndex]);
        text = digits(time, settings->clock_seconds);
        const ImVec2 size = font->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, text.c_str());
        w = size.x;
        h = size.y;
    }
    // Weighting the height by the bar's opacity lets a bottom-row clock slide as the bar fades: 60
    // pixels at alpha 0.5 count as 30.
    const float bar = std::max(0.0f, frame.mediaBarHeight) * frame.mediaBarAlpha;
    ImVec2 pos = place(settings->clock_position, display, w, h, s, bar);
    pos.y = dodge(settings->clock_position, pos, w, h, qrOverlayRect, s);

    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float styleAlpha = ImGui::GetStyle().Alpha;
    const auto opacity = [styleAlpha](float factor) { return std::min(1.0f, factor * styleAlpha); };
    if (!analog) {
        // The shadow offset grows with the text but stays at least one pixel. The shadow is added
        // first so that the text covers it.
        const float o = std::max(0.04f * fontSize, 1.0f);
        list->AddText(font, fontSize, ImVec2(pos.x + o, pos.y + 1.3f * o), ui::rgbAlpha(0, 0, 0, opacity(0.5f)),
                      text.c_str());
        list->AddText(font, fontSize, pos, ui::packed(ui::color::kText, opacity(1)), text.c_str());
        return;
    }

    const float d = w;
    const ImVec2 c(pos.x + d / 2, pos.y + d / 2);
    const float R = d / 2;
    // The unit for the dial's strokes: a dial of 112 pixels has R = 56 and u = 1.96, which makes
    // the hour hand about 5 pixels thick.
    const float u = std::max(0.035f * R, 1.0f);
    if (R >= 0.5f) {
        list->AddCircleFilled(ImVec2(c.x + u, c.y + 1.3f * u), R, ui::rgbAlpha(0, 0, 0, opacity(0.25f)), 64);
        list->AddCircleFilled(c, R, ui::packed(kFace, opacity(0.45f)), 64);
    }
    // The ring is drawn half its thickness inside R, so its outer edge does not pass the face.
    if (R - u / 2 >= 0.5f) {
        list->AddCircle(c, R - u / 2 - 0.5f, ui::packed(ui::color::kText, opacity(0.85f)), 64, u);
    }
    for (int i = 0; i < 12; ++i) {
        const bool quarter = i % 3 == 0;
        const float angle = static_cast<float>(i) * 30.0f;
        const ImVec2 inner = onDial(c, angle, (quarter ? 0.74f : 0.82f) * R);
        const ImVec2 outer = onDial(c, angle, 0.9f * R);
        list->AddLine(ImVec2(inner.x + 0.5f, inner.y + 0.5f), ImVec2(outer.x + 0.5f, outer.y + 0.5f),
                      ui::packed(ui::color::kText, opacity(quarter ? 0.95f : 0.6f)), quarter ? 1.6f * u : u);
    }
    const Hands angles = hands(time);
    const ImU32 text1 = ui::packed(ui::color::kText, opacity(1));
    const ImU32 accent = ui::packed(ui::color::kAccent, opacity(1));
    // Each dot radius is half the hand's thickness, which rounds the tip. Later shapes cover
    // earlier ones, so the second hand lies over the other two and the hub hides where they cross.
    hand(list, c, angles.hour, R, 0.5f, 2.6f * u, 1.3f * u, text1);
    hand(list, c, angles.minute, R, 0.72f, 1.8f * u, 0.9f * u, text1);
    if (settings->clock_seconds) hand(list, c, angles.second, R, 0.8f, u, u / 2, accent);
    if (2 * u >= 0.5f) list->AddCircleFilled(c, 2 * u, settings->clock_seconds ? accent : text1);
}

}  // namespace velm
