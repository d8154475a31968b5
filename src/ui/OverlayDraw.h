// Pieces shared by the overlays drawn over the picture: the frame values they all need from the
// interface, fitting a text into a width without splitting a character, the square cover with its
// placeholder, and the colours they use. Main thread, inside a Dear ImGui frame.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace velm::ui {

inline constexpr float kPi = 3.14159265358979f;
// The thin outline of the party card and the wish toasts.
inline constexpr ImVec4 kCardEdge{140 / 255.0f, 158 / 255.0f, 217 / 255.0f, 1};

// What every overlay reads of the interface besides the frame's context.
struct OverlayFrame {
    float scale = 1;           // interface scale
    float mediaBarHeight = 0;  // room the media bar takes at the bottom (may be negative: none)
    float mediaBarAlpha = 0;   // its opacity 0..1
};

// The guest who wished a file in party mode, empty when none; the remote control answers it.
using WishedBy = std::function<std::string(const std::filesystem::path&)>;


// An opacity as the 8-bit alpha of a packed colour: clamped to 0..1, x 255 + 0.5, truncated.
std::uint32_t alphaByte(float opacity);
// A colour of 0..1 channels with the given opacity (the colour's own alpha is ignored).
ImU32 packed(const ImVec4& colour, float opacity);
// An 8-bit RGB colour with the given opacity.
ImU32 rgbAlpha(int r, int g, int b, float opacity);

// The card unit of the party card and the wish toasts: scale x clamp(height / (1000 scale), 0.62, 1.25).
float cardUnit(float scale, float displayHeight);

// The text unchanged when it fits `maxWidth` at `size`, else cut character by character until the
// text and "…" fit, followed by "…" ("…" alone when nothing is left). Widths measured exactly.
std::string fit(ImFont* font, float size, const std::string& text, float maxWidth);

// At most `maxBytes` of the text, cut at a character boundary.
std::string capBytes(std::string text, std::size_t maxBytes);

// The pattern's first "%s" or "%d" replaced by `value`, the whole cut to `maxBytes` at a character
// boundary (the interface's fixed text buffers).
std::string formatCapped(const char* pattern, const std::string& value, std::size_t maxBytes);

// A square cover at `pos`: the texture (UV 0..1) or, for texture 0, a gradient with a music note;
// a faint white outline either way. Every alpha is multiplied by `opacity` and the style alpha.
void drawCover(ImDrawList* list, unsigned texture, ImVec2 pos, float side, float rounding, float opacity);

}  // namespace velm::ui
