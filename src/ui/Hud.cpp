/*
 * Turns an audio analysis frame and a frame rate into rows of text and levels, then paints them
 * straight into ImGui's background draw list. drawHud asks hudRoom first and returns that result
 * on each path, so the reserved width holds while the panel is faded out. No state survives a
 * call: the panel has to be drawn again in each ImGui frame that should show it.
 */
#include "ui/Hud.h"

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "ui/Theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velm::ui {
namespace {

// Lengths are for scale 1 and are multiplied on use. The meter bounds are fractions of the width:
// 0.36 and 0.74 of 250 put the bar between 90 and 185.
constexpr float kWidth = 250.0f;
constexpr float kGap = 10.0f;      // between the panel and the corner buttons
constexpr float kMargin = 18.0f;
constexpr float kPadding = 14.0f;
constexpr float kRowHeight = 22.0f;
constexpr float kRounding = 10.0f;
constexpr float kFontSize = 14.25f;
constexpr float kMeterStart = 0.36f;  // of the panel width
constexpr float kMeterEnd = 0.74f;
constexpr float kMeterHalfHeight = 2.5f;
constexpr float kInvisible = 0.01f;

// The pattern must take exactly one floating-point value. Text beyond 31 characters is cut off by
// snprintf, not written past the buffer.
std::string formatted(const char* pattern, float value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, static_cast<double>(value));
    return text;
}

ImU32 rgba(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

ImU32 faded(ImVec4 colour, float alpha) { return ImGui::ColorConvertFloat4ToU32(withAlpha(colour, alpha)); }

}  // namespace

std::array<HudRow, kHudRows> hudRows(const AudioFrame* audio, float fps) {
    // Declared at function scope because `frame` may refer to it until the rows are built.
    const AudioFrame none;
    const AudioFrame& frame = audio != nullptr ? *audio : none;
    return {{
        {"BPM", frame.bpm > 0.0f ? formatted("%.0f", frame.bpm) : std::string("--"), -1.0f},
        {"FPS", formatted("%.0f", fps), -1.0f},
        {"BASS", formatted("%.2f", frame.bass), frame.bass},
        {"MID", formatted("%.2f", frame.mid), frame.mid},
        {"HIGH", formatted("%.2f", frame.treble), frame.treble},
        {"ENERGY", formatted("%.2f", frame.level), frame.level},
    }};
}

float hudRoom(const UiContext& context, float scale) {
    // Missing settings count as the display being switched off.
    if (context.settings == nullptr || !context.settings->show_hud) return 0.0f;
    return (kWidth + kGap) * scale;
}

float drawHud(const UiContext& context, float scale, float controlsAlpha) {
    const float room = hudRoom(context, scale);
    if (room <= 0.0f || controlsAlpha <= kInvisible) return room;
    const float s = scale;
    const float a = controlsAlpha;
    const float width = kWidth * s;
    const float height = 2.0f * kPadding * s + kHudRows * kRowHeight * s;
    const ImVec2 min{ImGui::GetIO().DisplaySize.x - kMargin * s - width, kMargin * s};
    const ImVec2 max{min.x + width, min.y + height};
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    draw->AddRectFilled(min, max, rgba(5.0f / 255, 10.0f / 255, 18.0f / 255, 0.72f * a), kRounding * s);
    draw->AddRect(min, max, faded(color::kBorder, color::kBorder.w * 1.3f * a), kRounding * s, 0, 1.0f);

    // The monospace font when it was found, else the interface font.
    ImFont* font = monoFont() != nullptr ? monoFont() : ImGui::GetFont();
    // Text size follows the style's font scale while the panel follows `scale`; the rows fit as
    // designed when both are equal.
    const float fontSize = kFontSize * ImGui::GetStyle().FontScaleDpi;
    const ImU32 label = faded(color::kTextDim, 0.85f * a);
    const ImU32 value = faded(color::kText, a);
    const std::array<HudRow, kHudRows> rows = hudRows(context.audio, context.fps);
    for (int i = 0; i < kHudRows; ++i) {
        const HudRow& row = rows[static_cast<std::size_t>(i)];
        // Centres the text in its row: at scale 1 the spare 22 - 14.25 = 7.75 is halved, so row 0
        // starts at 18 + 14 + 3.875 = 35.875.
        const float top = min.y + kPadding * s + static_cast<float>(i) * kRowHeight * s + (kRowHeight * s - fontSize) * 0.5f;
        draw->AddText(font, fontSize, ImVec2(min.x + kPadding * s, top), label, row.label);
        const float valueWidth = std::ceil(font->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, row.value.c_str()).x);
        draw->AddText(font, fontSize, ImVec2(max.x - kPadding * s - valueWidth, top), value, row.value.c_str());
        if (row.meter < 0.0f) continue;
        const float centre = top + fontSize * 0.5f;
        const float half = kMeterHalfHeight * s;
        const float left = min.x + kMeterStart * width;
        const float right = min.x + kMeterEnd * width;
        draw->AddRectFilled(ImVec2(left, centre - half), ImVec2(right, centre + half),
                            faded(color::kAccent, 0.16f * a), half);
        // Levels above 1 stop at the bar's end; at scale 1 a level of 0.5 fills 47.5 of 95 pixels.
        // Zero leaves no width and is skipped below.
        const float fill = left + std::min(row.meter, 1.0f) * (right - left);
        if (fill <= left) continue;
        const ImU32 from = faded(color::kAccent, 0.75f * a);
        const ImU32 to = rgba(191.0f / 255, 224.0f / 255, 1.0f, a);
        // Corner colours go clockwise from the upper left, so this order gives a left-to-right
        // gradient that ends at the fill's tip.
        draw->AddRectFilledMultiColor(ImVec2(left, centre - half), ImVec2(fill, centre + half), from, to, to, from);
    }
    return room;
}

}  // namespace velm::ui
