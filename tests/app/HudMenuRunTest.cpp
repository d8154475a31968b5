// The heads-up display and the mode menu in whole automated runs on the test display: "--hud" and
// "--menu" (at two window sizes, two and three card columns), each with "--frames N --screenshot".
// The regions are checked, not whole pictures; the pictures stay in the test's folder when
// VELM_KEEP_SHOTS names a folder, for a person to look at.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::Region;

// Near the colour of the interface's text (234, 240, 255) or its dim text.
bool textColour(int r, int g, int b) {
    return r > 120 && b > 150 && b >= r && std::abs(r - g) < 30;
}

int textPixels(const DecodedImage& image, int x0, int y0, int x1, int y1) {
    return test::countPixels(image, {x0, y0, x1, y1}, textColour);
}

class HudMenuRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        program.isolate();
        program.environment["LANG"] = "de_DE.UTF-8";
    }

    DecodedImage run(const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"--fresh", "--demo", "--frames", "20"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        DecodedImage picture = test::runForScreenshot(program, arguments, tempDir / (name + ".png"));
        EXPECT_GT(picture.width, 0) << name;
        return picture;
    }

    // Card columns of the menu: the names in the band where the first row's names lie, each a run
    // of columns holding text with no gap wider than 24 px (the names of two cards are 30 px apart).
    static int cardColumns(const DecodedImage& p, int x0, int x1, int y0, int y1) {
        const auto light = [](int r, int g, int b) { return r >= 180 && g >= 180 && b >= 200; };
        int names = 0;
        int lastText = -1000;
        for (int x = x0; x < x1; ++x) {
            if (test::countPixels(p, Region{x, y0, x + 1, y1}, light) == 0) continue;
            if (x - lastText > 24) ++names;
            lastText = x;
        }
        return names;
    }

    test::TempDir tempDir;
    test::ProgramRunner program{tempDir.path()};
};

TEST_F(HudMenuRunTest, HudShowsItsRowsAtTheTopRight) {
    // The panel: 250 x 160 at 18 from the top right corner; labels on its left, values on its right.
    const DecodedImage with = run("hud", {"--hud", "--size", "640x400", "--mode", "5"});
    const DecodedImage without = run("nohud", {"--size", "640x400", "--mode", "5"});
    ASSERT_GT(with.width, 0);
    ASSERT_GT(without.width, 0);
    const int labels = textPixels(with, 386, 32, 440, 164);
    EXPECT_GT(labels, 60);
    EXPECT_LT(textPixels(without, 386, 32, 440, 164), labels / 4) << labels;
    EXPECT_GT(textPixels(with, 580, 32, 608, 164), 60);  // the values
}

TEST_F(HudMenuRunTest, MenuShowsTwoColumnsWhenNarrowAndThreeWhenWide) {
    // First appearance at (16, 74), width min(820, W - 32); the cards right of the 168 px tab column.
    const DecodedImage narrow = run("menu-640", {"--menu", "--size", "640x400", "--mode", "1"});
    const DecodedImage wide = run("menu-1280", {"--menu", "--size", "1280x720", "--mode", "20"});
    ASSERT_GT(narrow.width, 0);
    ASSERT_GT(wide.width, 0);
    // The tab column's names and the header.
    EXPECT_GT(textPixels(narrow, 40, 140, 190, 330), 300);
    EXPECT_GT(textPixels(wide, 40, 140, 190, 470), 600);
    // The menu's top at 74 and its header put the first cards' top at 141; below a thumbnail of
    // about 100 px the names begin (card width x 9/16 + 8).
    // The narrow menu ends above the media bar, so its card names sit higher (the start hint runs below them).
    EXPECT_EQ(cardColumns(narrow, 205, 594, 228, 244), 2);  // left of the scroll bar
    EXPECT_EQ(cardColumns(wide, 205, 815, 248, 268), 3);
}

}  // namespace
}  // namespace velm
