/*
 * Sets up Dear ImGui's global style and its font atlas. applyTheme starts from the defaults on
 * each call, writes sizes and colours, and scales last. loadFont depends on its order, since ImGui
 * merges into the font added last: interface font, fallback files, then the monospace font, which
 * is kept in gMonoFont for monoFont. Font bytes must pass isTrueType before they reach ImGui.
 */
#include "ui/Theme.h"

#include "core/ReadFile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace velm::ui {
namespace {

// The size fonts are added at; FontScaleDpi enlarges them later, so at scale 2 they are shown at
// 30 px.
constexpr float kFontPixels = 15.0f;
// A system font larger than this is not a font we want in the atlas.
constexpr std::size_t kMaxFallbackFontBytes = std::size_t{64} * 1024 * 1024;

constexpr std::array<const char*, 3> kFallbackFontPaths = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
};

ImFont* gMonoFont = nullptr;  // of the last loadFont

// ImGui's rasteriser reads TrueType outlines only; CFF-flavoured OpenType ("OTTO") and anything else
// would fail inside ImGui, which treats that as a programming error.
bool isTrueType(const void* data, std::size_t size) {
    // Comes before the comparisons so that memcmp does not read past the end of a short or empty
    // buffer.
    if (size < 12) {
        return false;
    }
    static constexpr unsigned char kVersion1[4] = {0x00, 0x01, 0x00, 0x00};
    return std::memcmp(data, kVersion1, 4) == 0 || std::memcmp(data, "true", 4) == 0;
}

ImFontConfig fontConfig(bool merge) {
    ImFontConfig config;
    config.OversampleH = 2;
    // With merge set, the glyphs join the font added just before instead of forming a font of
    // their own.
    config.MergeMode = merge;
    // ImGui copies data it does not own, so neither the resource table nor a read buffer is freed by it.
    config.FontDataOwnedByAtlas = false;
    return config;
}

// A font of the resource table added at 15 px; null when the row is missing or not a TrueType font.
ImFont* addResourceFont(ResourceTable table, std::string_view name) {
    const std::span<const std::uint8_t> bytes = findResource(table, name);
    if (bytes.empty() || !isTrueType(bytes.data(), bytes.size())) {
        return nullptr;
    }
    ImFontConfig config = fontConfig(false);
    // A string_view need not end in a zero, so the precision passes its length; snprintf cuts
    // names that are too long for the field.
    std::snprintf(config.Name, sizeof(config.Name), "%.*s", static_cast<int>(name.size()), name.data());
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), kFontPixels, &config);
}

// Merges one font file into the font added last, when it is a regular TrueType file.
void mergeFallbackFont(const char* path) {
    const std::optional<std::string> bytes = readWholeFile(path, kMaxFallbackFontBytes);
    // A file that cannot be used is skipped without an error, so the interface also starts on
    // systems that lack these fonts.
    if (!bytes || !isTrueType(bytes->data(), bytes->size())) {
        return;
    }
    ImFontConfig config = fontConfig(true);
    std::snprintf(config.Name, sizeof(config.Name), "%s", path);
    ImGui::GetIO().Fonts->AddFontFromMemoryTTF(const_cast<char*>(bytes->data()), static_cast<int>(bytes->size()),
                                               kFontPixels, &config);
}

// Overwrites only the slots named here. The others keep the values of StyleColorsDark, which
// applyTheme must therefore call first.
void applyColors(ImVec4* colors) {
    using namespace color;
    // Child areas and tabs get no fill of their own, so the panel colour of the window shows
    // through.
    const ImVec4 clear{0, 0, 0, 0};
    const auto white = [](float alpha) { return ImVec4{1, 1, 1, alpha}; };
    colors[ImGuiCol_Text] = kText;
    colors[ImGuiCol_TextDisabled] = kTextDim;
    for (ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive}) {
        colors[slot] = kPanel;
    }
    for (ImGuiCol slot : {ImGuiCol_ChildBg, ImGuiCol_BorderShadow, ImGuiCol_ScrollbarBg, ImGuiCol_Tab,
                          ImGuiCol_TabSelected, ImGuiCol_TabSelectedOverline, ImGuiCol_TabDimmed,
                          ImGuiCol_TabDimmedSelected}) {
        colors[slot] = clear;
    }
    colors[ImGuiCol_PopupBg] = ImVec4{0.05f, 0.06f, 0.11f, 0.98f};
    for (ImGuiCol slot : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_TableBorderLight}) {
        colors[slot] = kBorder;
    }
    // Translucent white lightens whatever lies beneath, so the steps 0.05, 0.08 and 0.12 show
    // hover and press on any dark background.
    colors[ImGuiCol_FrameBg] = white(0.05f);
    colors[ImGuiCol_FrameBgHovered] = white(0.08f);
    colors[ImGuiCol_FrameBgActive] = white(0.12f);
    colors[ImGuiCol_ScrollbarGrab] = white(0.08f);
    colors[ImGuiCol_ScrollbarGrabHovered] = white(0.12f);
    colors[ImGuiCol_ScrollbarGrabActive] = white(0.2f);
    for (ImGuiCol slot : {ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_NavCursor}) {
        colors[slot] = kAccent;
    }
    colors[ImGuiCol_SliderGrabActive] = kAccent2;
    colors[ImGuiCol_Button] = white(0.05f);
    colors[ImGuiCol_ButtonHovered] = white(0.12f);
    colors[ImGuiCol_ButtonActive] = white(0.18f);
    colors[ImGuiCol_Header] = withAlpha(kAccent, 0.16f);
    colors[ImGuiCol_HeaderHovered] = withAlpha(kAccent, 0.24f);
    colors[ImGuiCol_HeaderActive] = withAlpha(kAccent, 0.32f);
    colors[ImGuiCol_TabHovered] = white(0.05f);
    colors[ImGuiCol_TableHeaderBg] = white(0.05f);
    colors[ImGuiCol_TableRowBgAlt] = white(0.02f);
}

}  // namespace

const std::span<const char* const> kFallbackFonts{kFallbackFontPaths};

void applyTheme(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Sizes that are not listed below would otherwise keep the scaling of the previous call and
    // grow again.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);

    style.WindowPadding = ImVec2(18, 16);
    style.WindowRounding = 14;
    style.WindowBorderSize = 1;
    style.ChildRounding = 10;
    style.PopupRounding = 10;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(10, 6);
    style.FrameRounding = 8;
    style.FrameBorderSize = 1;
    style.ItemSpacing = ImVec2(10, 9);
    style.ItemInnerSpacing = ImVec2(8, 6);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 8;
    style.GrabMinSize = 12;
    style.GrabRounding = 8;
    style.TabRounding = 6;
    style.TabBorderSize = 0;
    style.TabBarBorderSize = 1;
    style.TabBarOverlineSize = 0;
    applyColors(style.Colors);

    // Must follow the assignments above, which are in unscaled pixels: at scale 1.5 an ItemSpacing
    // of 10 x 9 is meant to grow with the text, and a size assigned later would stay small.
    style.ScaleAllSizes(scale);
    style.FontScaleDpi = scale;
}

ImFont* loadFont() { return loadFont(kEntries, kFallbackFonts); }

ImFont* loadFont(ResourceTable table, std::span<const char* const> fallbackFonts) {
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = addResourceFont(table, "fonts/ui.ttf");
    if (font == nullptr) {
        // Gives the fallback files a font to merge into and keeps the returned pointer from being
        // null.
        font = io.Fonts->AddFontDefault();
    }
    for (const char* path : fallbackFonts) {
        mergeFallbackFont(path);
    }
    // Added after the merges: any earlier, the fallback glyphs would land in this font. It is also
    // reset to null here when the table has no usable row.
    gMonoFont = addResourceFont(table, "fonts/mono.ttf");
    // Without this ImGui would fall back on the first font in the atlas, which need not be this
    // one if others were added before.
    io.FontDefault = font;
    return font;
}

ImFont* monoFont() { return gMonoFont; }

}  // namespace velm::ui
