// The interface's look shared by every window of the program: the palette of named colours, the
// Dear ImGui style and the fonts (the interface font with the system's symbol fonts merged in, and
// the monospace font of the heads-up display).
#pragma once

#include "render/Resources.h"

#include <imgui.h>

#include <span>
#include <string_view>

namespace velm::ui {

namespace color {
inline constexpr ImVec4 kText{0.918f, 0.941f, 1.0f, 1.0f};      // normal text, toast text
inline constexpr ImVec4 kTextDim{0.663f, 0.702f, 0.839f, 1.0f};  // secondary text, hints, idle icons
inline constexpr ImVec4 kPanel{0.035f, 0.043f, 0.086f, 0.94f};   // window and round-button background
inline constexpr ImVec4 kBorder{0.55f, 0.62f, 0.85f, 0.2f};      // borders, separators
inline constexpr ImVec4 kAccent{0.416f, 0.659f, 1.0f, 1.0f};     // active controls, meters
inline constexpr ImVec4 kAccent2{0.655f, 0.482f, 1.0f, 1.0f};    // violet second accent
inline constexpr ImVec4 kOk{0.42f, 0.86f, 0.6f, 1.0f};           // success states
inline constexpr ImVec4 kWarn{1.0f, 0.72f, 0.36f, 1.0f};         // warnings
inline constexpr ImVec4 kHeart{1.0f, 0.561f, 0.639f, 1.0f};      // the coffee heart
}  // namespace color

// The colour with its alpha replaced.
constexpr ImVec4 withAlpha(ImVec4 colour, float alpha) { return {colour.x, colour.y, colour.z, alpha}; }

// Rebuilds the current ImGui style from defaults (so a second call never scales twice), applies the
// program's sizes and colours, scales every size by `scale` and sets the style's font DPI scale to
// it: fonts are scaled by ImGui, not reloaded. Needs a current ImGui context.
void applyTheme(float scale);

// Symbol and wide-coverage fonts of the system merged into the interface font where installed:
// DejaVu Sans, Noto Sans Symbols 2 and Droid Sans Fallback (TrueType outlines only).
extern const std::span<const char* const> kFallbackFonts;

// Adds the interface font ("fonts/ui.ttf" of the resource table, else ImGui's built-in font) with
// the fallback fonts merged into it, and the monospace font ("fonts/mono.ttf", see monoFont).
// Call once after the ImGui context exists; returns the interface font, never null.
ImFont* loadFont();
// The same from another table and other fallback files (files that are missing, not regular or not
// TrueType are skipped).
ImFont* loadFont(ResourceTable table, std::span<const char* const> fallbackFonts);

// The monospace font added by the last loadFont (valid while that ImGui context lives); null when
// "fonts/mono.ttf" was missing.
ImFont* monoFont();

}  // namespace velm::ui
