// The theme's sizes and scaling, the fonts with and without the system's fallback fonts, and the
// interface's resources in the program's table.
#include "ImGuiFrame.h"

#include "render/Image.h"
#include "render/Resources.h"
#include "ui/Theme.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velm::ui {
namespace {

// A row ties a float member of ImGuiStyle to its expected value through a pointer to member, so
// one loop can read any row as style.*member. The name only labels a failure. Rows that leave out
// the last field get scaled = true.
struct ListedSize {
    const char* name;
    float ImGuiStyle::*member;
    float value;  // at scale 1
    bool scaled = true;  // ImGui keeps border widths at whole pixels and never scales them
};
// The two-component counterpart. It has no scaled flag, so a member listed this way has to double
// in both x and y at scale 2.
struct ListedPair {
    const char* name;
    ImVec2 ImGuiStyle::*member;
    ImVec2 value;
};

// Compared exactly at scales 1 and 2: WindowRounding must read 14 and then 28, while
// WindowBorderSize stays 1. A value of 0 doubles to 0, so for such a row the flag makes no
// difference.
const ListedSize kSizes[] = {
    {"WindowRounding", &ImGuiStyle::WindowRounding, 14},
    {"WindowBorderSize", &ImGuiStyle::WindowBorderSize, 1, false},
    {"ChildRounding", &ImGuiStyle::ChildRounding, 10},
    {"PopupRounding", &ImGuiStyle::PopupRounding, 10},
    {"PopupBorderSize", &ImGuiStyle::PopupBorderSize, 1, false},
    {"FrameRounding", &ImGuiStyle::FrameRounding, 8},
    {"FrameBorderSize", &ImGuiStyle::FrameBorderSize, 1, false},
    {"ScrollbarSize", &ImGuiStyle::ScrollbarSize, 10},
    {"ScrollbarRounding", &ImGuiStyle::ScrollbarRounding, 8},
    {"GrabMinSize", &ImGuiStyle::GrabMinSize, 12},
    {"GrabRounding", &ImGuiStyle::GrabRounding, 8},
    {"TabRounding", &ImGuiStyle::TabRounding, 6},
    {"TabBorderSize", &ImGuiStyle::TabBorderSize, 0, false},
    {"TabBarBorderSize", &ImGuiStyle::TabBarBorderSize, 1, false},
    {"TabBarOverlineSize", &ImGuiStyle::TabBarOverlineSize, 0},
};
// Read only after applyTheme(2), where WindowPadding has to be 36 by 32.
const ListedPair kPairs[] = {
    {"WindowPadding", &ImGuiStyle::WindowPadding, {18, 16}},
    {"FramePadding", &ImGuiStyle::FramePadding, {10, 6}},
    {"ItemSpacing", &ImGuiStyle::ItemSpacing, {10, 9}},
    {"ItemInnerSpacing", &ImGuiStyle::ItemInnerSpacing, {8, 6}},
};

// Every float of the style (sizes, colours, scales); equal vectors mean an equal look.
std::vector<float> styleFloats(const ImGuiStyle& style) {
    // Written out by hand, so a style member takes part in the comparison only if it is named in
    // one of these two lists. A member that the theme starts to set should be added here.
    const ImVec2 ImGuiStyle::*pairs[] = {
        &ImGuiStyle::WindowPadding,   &ImGuiStyle::WindowMinSize,         &ImGuiStyle::FramePadding,
        &ImGuiStyle::ItemSpacing,     &ImGuiStyle::ItemInnerSpacing,      &ImGuiStyle::CellPadding,
        &ImGuiStyle::TouchExtraPadding, &ImGuiStyle::SeparatorTextPadding, &ImGuiStyle::DisplayWindowPadding,
        &ImGuiStyle::DisplaySafeAreaPadding, &ImGuiStyle::WindowTitleAlign, &ImGuiStyle::ButtonTextAlign};
    const float ImGuiStyle::*floats[] = {
        &ImGuiStyle::Alpha, &ImGuiStyle::WindowRounding, &ImGuiStyle::WindowBorderSize,
        &ImGuiStyle::WindowBorderHoverPadding, &ImGuiStyle::ChildRounding, &ImGuiStyle::ChildBorderSize,
        &ImGuiStyle::PopupRounding, &ImGuiStyle::PopupBorderSize, &ImGuiStyle::FrameRounding,
        &ImGuiStyle::FrameBorderSize, &ImGuiStyle::IndentSpacing, &ImGuiStyle::ColumnsMinSpacing,
        &ImGuiStyle::ScrollbarSize, &ImGuiStyle::ScrollbarRounding, &ImGuiStyle::GrabMinSize,
        &ImGuiStyle::GrabRounding, &ImGuiStyle::LogSliderDeadzone, &ImGuiStyle::ImageBorderSize,
        &ImGuiStyle::TabRounding, &ImGuiStyle::TabBorderSize, &ImGuiStyle::TabMinWidthBase,
        &ImGuiStyle::TabMinWidthShrink, &ImGuiStyle::TabBarBorderSize, &ImGuiStyle::TabBarOverlineSize,
        &ImGuiStyle::TreeLinesRounding, &ImGuiStyle::MouseCursorScale, &ImGuiStyle::FontScaleDpi,
        &ImGuiStyle::FontScaleMain, &ImGuiStyle::FontSizeBase};
    // The order of the values is fixed, so an index means the same member in two vectors. The 12
    // pairs fill indices 0 to 23, Alpha is at 24, and the colours come last.
    std::vector<float> values;
    for (auto member : pairs) {
        values.push_back((style.*member).x);
        values.push_back((style.*member).y);
    }
    for (auto member : floats) {
        values.push_back(style.*member);
    }
    for (const ImVec4& c : style.Colors) {
        values.insert(values.end(), {c.x, c.y, c.z, c.w});
    }
    return values;
}

TEST(ThemeTest, ListedSizesScaleAndTwoThenOneRestoresEveryValue) {
    // Constructed before the first ImGui call of the test, since GetStyle needs a current context.
    test::ImGuiFrame gui;
    applyTheme(1.0f);
    // A reference to the live style, so it shows the new values after a later applyTheme, while
    // atOne keeps a copy of the first ones.
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::vector<float> atOne = styleFloats(style);
    for (const ListedSize& size : kSizes) {
        EXPECT_EQ(style.*size.member, size.value) << size.name;
    }

    // Going to 2 and back to 1 shows that scales do not pile up. A theme that multiplied the
    // values already in the style would leave WindowRounding at 28 after the last call instead of
    // 14.
    applyTheme(2.0f);
    EXPECT_EQ(style.FontScaleDpi, 2.0f);
    for (const ListedSize& size : kSizes) {
        EXPECT_EQ(style.*size.member, size.scaled ? 2 * size.value : size.value) << size.name;
    }
    for (const ListedPair& pair : kPairs) {
        EXPECT_EQ((style.*pair.member).x, 2 * pair.value.x) << pair.name;
        EXPECT_EQ((style.*pair.member).y, 2 * pair.value.y) << pair.name;
    }

    applyTheme(1.0f);
    EXPECT_EQ(styleFloats(style), atOne);
    EXPECT_EQ(style.FontScaleDpi, 1.0f);
}

TEST(ThemeTest, ColourSlotsFollowThePalette) {
    test::ImGuiFrame gui;
    // A scale other than 1 also shows that scaling the sizes leaves the colours alone.
    applyTheme(1.5f);
    const ImVec4* colors = ImGui::GetStyle().Colors;
    // Compares without a tolerance: a slot has to hold the palette's value exactly, alpha
    // included.
    const auto same = [](ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    EXPECT_TRUE(same(colors[ImGuiCol_Text], color::kText));
    EXPECT_TRUE(same(colors[ImGuiCol_TitleBgActive], color::kPanel));
    EXPECT_TRUE(same(colors[ImGuiCol_TabSelected], ImVec4(0, 0, 0, 0)));
    EXPECT_TRUE(same(colors[ImGuiCol_NavCursor], color::kAccent));
    EXPECT_TRUE(same(colors[ImGuiCol_SliderGrabActive], color::kAccent2));
    EXPECT_TRUE(same(colors[ImGuiCol_HeaderActive], withAlpha(color::kAccent, 0.32f)));
    EXPECT_TRUE(same(colors[ImGuiCol_TableRowBgAlt], ImVec4(1, 1, 1, 0.02f)));
}

// --- fonts ----------------------------------------------------------------------------------------

constexpr ImWchar kCjkGlyph = 0x4E2D;     // only Droid Sans Fallback has it
constexpr ImWchar kSymbolGlyph = 0x2654;  // a chess king: not in Noto Sans, in DejaVu Sans

// With the error_code overload, a missing or unreadable path gives false instead of an exception.
// A directory gives false too.
bool isRegularFile(const char* path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// ImGui takes this name from the font's first source, so merging fallbacks into a font does not
// change it.
std::string fontName(const ImFont* font) { return font->GetDebugName(); }

TEST(FontTest, ResourceFontWithTheInstalledFallbacksMerged) {
    test::ImGuiFrame gui;
    // The expected number of sources follows the machine the test runs on: with two of the
    // fallback fonts installed, the font must have 1 + 2 = 3 sources.
    int installed = 0;
    for (const char* path : kFallbackFonts) {
        installed += isRegularFile(path) ? 1 : 0;
    }
    ImFont* font = loadFont(kEntries, kFallbackFonts);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fontName(font), "fonts/ui.ttf");
    EXPECT_EQ(font->Sources.Size, 1 + installed);
    EXPECT_EQ(ImGui::GetIO().FontDefault, font);
    // The glyph checks go by position in kFallbackFonts: index 2 must stay the font with the CJK
    // glyph and index 0 the one with the chess king. Reordering that list means changing these
    // indices.
    if (isRegularFile(kFallbackFonts[2])) {
        EXPECT_TRUE(font->IsGlyphInFont(kCjkGlyph));
    }
    if (isRegularFile(kFallbackFonts[0])) {
        EXPECT_TRUE(font->IsGlyphInFont(kSymbolGlyph));
    }
    // The same loadFont call also sets up the mono font, as a separate font and not as another
    // source of the default one.
    ASSERT_NE(monoFont(), nullptr);
    EXPECT_NE(monoFont(), font);
    EXPECT_EQ(fontName(monoFont()), "fonts/mono.ttf");
}

TEST(FontTest, FallbacksThatAreMissingOrNotTrueTypeAreSkipped) {
    test::ImGuiFrame gui;
    // The paths cover three ways to fail: no such file, a directory, and a regular file that
    // exists but holds a PNG.
    const std::string notAFont = std::string(velm::test::sourceDir()) + "/images/logo.png";
    const char* paths[] = {"/nonexistent/font.ttf", "/usr/share/fonts", notAFont.c_str()};
    ImFont* font = loadFont(kEntries, paths);
    ASSERT_NE(font, nullptr);
    // A single source means that only the resource font went in. The missing CJK glyph confirms it
    // from the side of the lookup.
    EXPECT_EQ(font->Sources.Size, 1);
    EXPECT_TRUE(font->IsGlyphInFont('A'));
    EXPECT_FALSE(font->IsGlyphInFont(kCjkGlyph));
}

TEST(FontTest, MissingOrBrokenResourceFontsGiveTheBuiltInFont) {
    // The text fills the first 10 bytes and the language sets the other 54 to zero, so both
    // entries have data, but not a font.
    static const std::uint8_t kGarbage[64] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    const ResourceEntry broken[] = {{"fonts/ui.ttf", 12, kGarbage, sizeof(kGarbage)},
                                    {"fonts/mono.ttf", 14, kGarbage, sizeof(kGarbage)}};
    // The first table has no entries at all; the second finds both names but with unusable bytes.
    // Both must end in the same fallback.
    const ResourceTable tables[] = {ResourceTable{}, ResourceTable{broken}};
    for (const ResourceTable& table : tables) {
        // Created inside the loop, so the object of the first table is destroyed before the second
        // table is loaded.
        test::ImGuiFrame gui;
        ImFont* font = loadFont(table, {});
        ASSERT_NE(font, nullptr);
        // rfind with position 0 can match only at the start, which makes this a prefix test;
        // whatever follows ProggyClean in the name does not matter.
        EXPECT_EQ(fontName(font).rfind("ProggyClean", 0), 0u) << fontName(font);
        EXPECT_EQ(monoFont(), nullptr);
        // The built-in font still draws a frame.
        gui.frame([] { ImGui::TextUnformatted("Einstellungen"); });
    }
}

// --- resources ------------------------------------------------------------------------------------

TEST(UiResourcesTest, FontsAndPicturesAreInTheProgramTable) {
    for (const char* name : {"fonts/ui.ttf", "fonts/mono.ttf"}) {
        const auto bytes = findResource(name);
        // Fatal on purpose, because the next checks index into the bytes; a resource that is not
        // found stops here.
        ASSERT_GE(bytes.size(), 4u) << name;
        // An OpenType font with CFF outlines starts with the letters OTTO and would fail at this
        // byte.
        EXPECT_EQ(bytes[0], 0x00) << name;  // TrueType outlines: version 1.0
        EXPECT_EQ(bytes[1], 0x01) << name;
    }
    const DecodedImage logo = decodeImage(findResource("images/logo.png"));
    EXPECT_GT(logo.width, 0);
    EXPECT_EQ(logo.width, logo.height);  // drawn as a square
    EXPECT_EQ(logo.pixels[3], 0);        // a transparent corner
    const DecodedImage coffee = decodeImage(findResource("images/coffee.jpg"));
    // Together with the next check this makes both sides positive and the picture wider than tall.
    EXPECT_GT(coffee.width, coffee.height);
    EXPECT_GT(coffee.height, 0);
}

}  // namespace
}  // namespace velm::ui
