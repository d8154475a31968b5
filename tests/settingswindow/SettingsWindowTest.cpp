// The settings window on the test display, driven through the GUI's input queue: placement, the
// sidebar, closing and reopening, the compact layout, the pages' controls, the changelog and the
// credit links (a fake xdg-open first on PATH records what opens). Pictures of the four pages are
// written to the test's folder for a person to look at.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "WindowProbe.h"
#include "core/I18n.h"
#include "settingswindow/SettingsWindow.h"
#include "support/TempDir.h"
#include "ui/Theme.h"
#include "support/TestPaths.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velm {
namespace {

namespace fs = std::filesystem;

// The last of the pages that `rowCentre` can find; pages 8 and 9 sit apart at the bottom of the
// sidebar, so the tests select them through `settingsPage` instead.
constexpr int kSystemPage = 7;

// Each test gets its own harness and steers it through `harness.ui` and `harness.settings`. The
// language is the exception: `i18n::setGerman` belongs to no object, so a test that leaves English
// switched on sets German again at its end.
class SettingsWindowTest : public ::testing::Test {
protected:
    // Sets the state only after `harness.open`, then draws, because the window lookups below find
    // nothing until a frame has submitted the window. A second call within one test starts over at
    // the new display size.
    void open(int width, int height, int page = 0) {
        ASSERT_TRUE(harness.open(width, height)) << harness.error;
        i18n::setGerman(true);
        harness.ui->settingsOpen = true;
        harness.ui->settingsPage = page;
        harness.frame();
        harness.frame();
    }

    // Finding the window does not prove that it is open, since ImGui keeps a window's record after
    // it stops being drawn. Tests of closing therefore check `settingsOpen`.
    static ImGuiWindow& settingsWindow() {
        ImGuiWindow* window = ImGui::FindWindowByName("##settings");
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // ImGui appends a hash to the name of a child window, so the lookup goes by prefix.
    static ImGuiWindow& sidebar() {
        ImGuiWindow* window = test::windowStartingWith("##settings/##sidebar");
        EXPECT_NE(window, nullptr);
        return *window;
    }

    // The centre of the sidebar row of a page 0..7 (the rows above the two at the bottom).
    static ImVec2 rowCentre(int page) {
        const ImGuiWindow& bar = sidebar();
        // A row is the font size plus 16 pixels high, with 2 pixels between rows. With a 16-pixel
        // font that makes 32, so the centre of page 3 lies 3 * 34 + 16 = 118 below the sidebar's
        // top.
        const float h = 16.0f + ImGui::GetStyle().FontSizeBase;
        return {bar.Pos.x + bar.Size.x * 0.5f, bar.Pos.y + page * (h + 2.0f) + h * 0.5f};
    }

    // Declared before the harness and so destroyed after it: the folder still exists while the
    // harness shuts down.
    test::TempDir dir;
    test::UiHarness harness;
};

TEST_F(SettingsWindowTest, OpensCentredAndTheSidebarSwitchesPages) {
    open(1280, 720);
    const ImGuiWindow& window = settingsWindow();
    EXPECT_FLOAT_EQ(window.Pos.x, (1280 - 860) / 2.0f);
    EXPECT_FLOAT_EQ(window.Pos.y, (720 - 640) / 2.0f);
    EXPECT_FLOAT_EQ(window.Size.x, 860.0f);
    EXPECT_GT(sidebar().Size.x, 44.0f);  // labels shown

    const ImVec2 system = rowCentre(kSystemPage);
    harness.click(system.x, system.y);
    EXPECT_EQ(harness.ui->settingsPage, kSystemPage);
    harness.frame();
    EXPECT_NE(test::windowStartingWith("##settings/##page"), nullptr);

    // S closes and reopens on the same page; so does the close button.
    harness.mouseTo(5, 700);
    // The mouse now rests outside the window, which begins at x 210, so the key is tested without
    // a control under the pointer.
    harness.tap(ImGuiKey_S);
    EXPECT_FALSE(harness.ui->settingsOpen);
    harness.tap(ImGuiKey_S);
    EXPECT_TRUE(harness.ui->settingsOpen);
    EXPECT_EQ(harness.ui->settingsPage, kSystemPage);
    const ImGuiWindow& again = settingsWindow();
    // Aims 14 pixels in from the padded right edge and 12 below the padded top. The position is
    // read afresh after reopening.
    const float closeX = again.Pos.x + again.Size.x - again.WindowPadding.x - 14.0f;
    const float closeY = again.Pos.y + again.WindowPadding.y - 2.0f + 14.0f;
    harness.click(closeX, closeY);
    EXPECT_FALSE(harness.ui->settingsOpen);
    EXPECT_EQ(harness.ui->settingsPage, kSystemPage);
}

TEST_F(SettingsWindowTest, NarrowWindowShowsIconsAndTinyDisplayKeepsItInside) {
    // At this width the window gets 640 - 24 = 616 pixels, just under the 620 below which the
    // sidebar drops its labels.
    open(640, 400);
    EXPECT_FLOAT_EQ(sidebar().Size.x, 44.0f);
    const ImVec2 row = rowCentre(3);
    harness.mouseTo(row.x, row.y);
    harness.frame();
    harness.frame();
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);

    open(400, 300);
    const ImGuiWindow& window = settingsWindow();
    EXPECT_GE(window.Pos.x, 0.0f);
    EXPECT_GE(window.Pos.y, 0.0f);
    EXPECT_LE(window.Pos.x + window.Size.x, 400.0f);
    EXPECT_LE(window.Pos.y + window.Size.y, 300.0f);
}

TEST_F(SettingsWindowTest, OutOfRangeValuesDrawAndAClickRepairsThePage) {
    // 42 is past the last page and -3 further down is before the first, so both ends of the range
    // get drawn. Only the click on a row stores a valid page again.
    open(1280, 720, 42);
    harness.settings.mode = 99;
    harness.settings.palette = 63;
    harness.settings.language = 7;
    for (int i = 0; i < 3; ++i) harness.frame();
    harness.ui->settingsPage = -3;
    harness.frame();
    const ImVec2 look = rowCentre(0);
    harness.click(look.x, look.y);
    EXPECT_EQ(harness.ui->settingsPage, 0);
    harness.frame();
    EXPECT_EQ(harness.settings.palette, 63);  // drawing writes nothing
}

TEST_F(SettingsWindowTest, UntouchedControlsWriteNothing) {
    open(1280, 720);
    Settings& s = harness.settings;
    // These values carry more digits than a control is likely to show, so a control that wrote
    // back its rounded value would fail the exact comparisons below.
    s.glow = 1.23456f;
    s.trails = 0.123456f;
    s.particle_density = 0.654321f;
    s.bloom_strength = 0.876543f;
    s.auto_cycle = true;
    // A copy, whereas `s` refers to the live settings that the pages work on.
    const Settings before = s;
    for (const int page : {0, kSystemPage, 8, 9}) {
        harness.ui->settingsPage = page;
        // Hovers at twelve heights, 100 to 650, without pressing a button: passing over a control
        // must not count as a change.
        for (float y = 100; y < 700; y += 50) {
            harness.mouseTo(700, y);
            harness.frame();
        }
    }
    EXPECT_EQ(s.glow, before.glow);
    EXPECT_EQ(s.trails, before.trails);
    EXPECT_EQ(s.particle_density, before.particle_density);
    EXPECT_EQ(s.bloom_strength, before.bloom_strength);
    EXPECT_EQ(s.render_scale, before.render_scale);
    EXPECT_EQ(s.palette, before.palette);
}

TEST_F(SettingsWindowTest, PaletteSwatchClickSetsThePalette) {
    open(1280, 720);
    const ImGuiWindow* page = test::windowStartingWith("##settings/##page");
    ASSERT_NE(page, nullptr);
    // The swatch row is the first run of hand cursors below the mode button at x of swatch 2.
    const float x = page->Pos.x + 4.5f + 2 * (64 + ImGui::GetStyle().ItemSpacing.x) + 32;
    // Swatches are 64 wide, so with an item spacing of 8 the x above is 4.5 + 2 * 72 + 32 = 180.5
    // into the page, the middle of the third swatch. Its height comes from the scan, so a change
    // in the layout above it does not break the test.
    const std::vector<float> runs = test::handRuns(harness, x, page->Pos.y, page->Pos.y + 300);
    ASSERT_FALSE(runs.empty());
    harness.click(x, runs.front());
    EXPECT_EQ(harness.settings.palette, 2);
}

TEST_F(SettingsWindowTest, LanguageComboSwitchesAtOnce) {
    open(1280, 720, kSystemPage);
    ImGuiWindow* page = test::windowStartingWith("##settings/##page");
    ASSERT_NE(page, nullptr);
    // The ID is hashed from the page window's own ID, so it matches only while the combo is
    // submitted with no other ID pushed around it.
    const ImGuiID combo = page->GetID("##lang");
    const float x = page->Pos.x + 60;
    float comboY = -1;
    // Moves down in steps of 4 pixels and stops at the first height where ImGui reports the combo
    // as hovered; -1 means not found.
    for (float y = page->Pos.y; y < page->Pos.y + page->Size.y && comboY < 0; y += 4) {
        harness.mouseTo(x, y);
        harness.frame();
        if (GImGui->HoveredId == combo) comboY = y;
    }
    ASSERT_GT(comboY, 0) << "language combo not found";
    harness.click(x, comboY);
    harness.frame();
    const ImGuiWindow* popup = test::windowStartingWith("##Combo_");
    ASSERT_NE(popup, nullptr);
    // List items are one font size plus the vertical spacing apart, so 2.5 lines below the padding
    // is the middle of the third item, index 2.
    const float line = ImGui::GetStyle().FontSizeBase + ImGui::GetStyle().ItemSpacing.y;
    harness.click(popup->Pos.x + 30, popup->Pos.y + popup->WindowPadding.y + 2.5f * line);
    EXPECT_EQ(harness.settings.language, 2);
    EXPECT_FALSE(i18n::isGerman());
    i18n::setGerman(true);
}

// A fake xdg-open first on PATH that appends each address it gets to a file.
class FakeOpener {
public:
    // Must exist before the click under test, as the program is looked up through PATH when
    // something is opened. The old PATH stays behind the fake folder, so other programs are still
    // found.
    explicit FakeOpener(const fs::path& dir) : log_(dir / "opened.txt"), oldPath_(std::getenv("PATH")) {
        fs::create_directories(dir / "bin");
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete before it can be run. It appends, so a second, unexpected opening would show up
        // as another line.
        std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
        fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }

    // What was opened, after waiting up to 5 s for the first line when `expectSome`.
    std::string opened(bool expectSome) const {
        // Proving that nothing opened takes the full second, because there is no event to wait
        // for; the 5 seconds are only an upper limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expectSome ? 5 : 1);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(log_) && expectSome) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If nothing was opened the file does not exist, the stream fails to open and the result
        // is an empty string.
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path log_;
    std::string oldPath_;
};

TEST_F(SettingsWindowTest, InfoPageReleasesOpenAndCreditsOpenOnLeftClickOnly) {
    FakeOpener opener(dir.path());
    open(1280, 720, 8);
    const ImGuiWindow* page = test::windowStartingWith("##settings/##page");
    ASSERT_NE(page, nullptr);
    const float nameX = page->Pos.x + 12;
    const std::vector<float> runs = test::handRuns(harness, nameX, page->Pos.y, page->Pos.y + page->Size.y);
    ASSERT_GE(runs.size(), 2u);  // the release title, then "Dear ImGui"
    // The right click goes first, while the log is still empty. The exact comparison after the
    // left click then also shows that only one address was logged.
    harness.click(nameX, runs[1], 1);
    EXPECT_EQ(opener.opened(false), "");
    harness.click(nameX, runs[1]);
    EXPECT_EQ(opener.opened(true), "https://github.com/ocornut/imgui\n");

    ASSERT_FALSE(harness.ui->releaseOpen.empty());
    // The release title is clicked last, so whatever its click does to the layout cannot shift the
    // credit height scanned above.
    harness.click(nameX, runs[0]);
    EXPECT_EQ(harness.ui->releaseOpen[0], 1);
}

TEST_F(SettingsWindowTest, SupportButtonsOpenNothingWithoutADonationPage) {
    FakeOpener opener(dir.path());
    open(1280, 720, settingswindow::kSupportPage);
    const ImGuiWindow* page = test::windowStartingWith("##settings/##page");
    ASSERT_NE(page, nullptr);
    // Clicks at 50 heights, 8 pixels apart, so the buttons are hit without the test knowing where
    // they are.
    for (float y = page->Pos.y; y < page->Pos.y + 400; y += 8) harness.click(page->Pos.x + 40, y);
    EXPECT_EQ(opener.opened(false), "");
}

TEST_F(SettingsWindowTest, DoubleScaleFitsTheDisplayWithIconsOnly) {
    ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
    ASSERT_TRUE(harness.showPicture());
    // The scale is set in two places, the window's own state and the theme, and both must agree
    // for the sizes below.
    harness.ui->scale = 2.0f;
    ui::applyTheme(2.0f);
    for (const int page : {0, kSystemPage, 8, 9}) {
        harness.ui->settingsOpen = true;
        harness.ui->settingsPage = page;
        for (int i = 0; i < 3; ++i) harness.frame();
        const ImGuiWindow& window = settingsWindow();
        // Unlimited, 860 x 640 would double to 1720 x 1280, so the display sets the size. The
        // resulting 1232 is under 620 * 2 = 1240, hence the icon sidebar of 44 * 2 = 88.
        EXPECT_FLOAT_EQ(window.Size.x, 1280 - 48.0f);  // display less 24 x scale
        EXPECT_FLOAT_EQ(window.Size.y, 720 - 48.0f);
        EXPECT_FLOAT_EQ(sidebar().Size.x, 88.0f);  // below 620 x scale: icons only
        const fs::path png =
            fs::path(velm::test::binaryDir()) / "settings-pictures" / ("page" + std::to_string(page) + "-scale2.png");
        fs::create_directories(png.parent_path());
        EXPECT_TRUE(harness.writePng(png));
    }
}

TEST_F(SettingsWindowTest, PicturesOfThePages) {
    for (const bool german : {true, false}) {
        for (const int page : {0, kSystemPage, 8, 9}) {
            // Opened anew for each of the eight pictures, so the state is set again each time and
            // none of it carries over from the page before.
            ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
            ASSERT_TRUE(harness.showPicture());
            i18n::setGerman(german);
            harness.settings.auto_cycle = true;
            harness.ui->settingsOpen = true;
            harness.ui->settingsPage = page;
            for (int i = 0; i < 3; ++i) harness.frame();
            const fs::path png = fs::path(velm::test::binaryDir()) / "settings-pictures" /
                                 ("page" + std::to_string(page) + (german ? "-de" : "-en") + ".png");
            fs::create_directories(png.parent_path());
            ASSERT_TRUE(harness.writePng(png));
            // The window's middle is drawn over the picture: its panel colour, not the scene's black.
            const std::vector<std::uint8_t> pixels = harness.pixels();
            // Four bytes per pixel: row 360, column 640 gives (360 * 1280 + 640) * 4 = 1845760.
            // The sum covers the three colour bytes and leaves out the fourth, alpha, which could
            // be non-zero even on black.
            const std::size_t at = (static_cast<std::size_t>(720 - 360) * 1280 + 640) * 4;
            EXPECT_GT(pixels[at] + pixels[at + 1] + pixels[at + 2], 0);
        }
    }
    // The last pass of the outer loop leaves English switched on.
    i18n::setGerman(true);
}

}  // namespace
}  // namespace velm
