// The heads-up display and the mode menu in whole automated runs on the test display: "--hud" and
// "--menu" (at two window sizes, two and three card columns), each with "--frames N --screenshot".
// The regions are checked, not whole pictures; the pictures stay in the test's folder when
// VELM_KEEP_SHOTS names a folder, for a person to look at.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "render/Image.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

struct Picture {
    DecodedImage image;
    // RGB of a pixel, y from the top.
    const std::uint8_t* at(int x, int y) const {
        return &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                              static_cast<std::size_t>(x)) * 4];
    }
    // Pixels in the rectangle near the colour of the interface's text (234, 240, 255) or its dim text.
    int textPixels(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = at(x, y);
                count += p[0] > 120 && p[2] > 150 && p[2] >= p[0] && std::abs(p[0] - p[1]) < 30 ? 1 : 0;
            }
        }
        return count;
    }
};

class HudMenuRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tempDir.path() / "tmp");
        program.environment["TMPDIR"] = (tempDir.path() / "tmp").string();
        program.environment["PULSE_SERVER"] = "unix:" + (tempDir.path() / "no-pulse").string();
        program.environment["XDG_RUNTIME_DIR"] = (tempDir.path() / "tmp").string();
        program.environment["LANG"] = "de_DE.UTF-8";
    }

    Picture run(const std::string& name, const std::vector<std::string>& extra) {
        const fs::path shot = tempDir.path() / (name + ".png");
        std::vector<std::string> arguments = {"--fresh", "--demo", "--frames", "20", "--screenshot", shot.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        if (const char* keep = std::getenv("VELM_KEEP_SHOTS")) {
            std::error_code ignored;
            fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing, ignored);
        }
        const std::string bytes = test::readFile(shot);
        Picture picture{decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})};
        EXPECT_GT(picture.image.width, 0) << name;
        return picture;
    }

    // Card columns of the menu: the names in the band where the first row's names lie, each a run
    // of columns holding text with no gap wider than 24 px (the names of two cards are 30 px apart).
    static int cardColumns(const Picture& p, int x0, int x1, int y0, int y1) {
        int names = 0;
        int lastText = -1000;
        for (int x = x0; x < x1; ++x) {
            bool text = false;
            for (int y = y0; y < y1 && !text; ++y) {
                const std::uint8_t* c = p.at(x, y);
                text = c[0] >= 180 && c[1] >= 180 && c[2] >= 200;
            }
            if (!text) continue;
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
    const Picture with = run("hud", {"--hud", "--size", "640x400", "--mode", "5"});
    const Picture without = run("nohud", {"--size", "640x400", "--mode", "5"});
    ASSERT_GT(with.image.width, 0);
    ASSERT_GT(without.image.width, 0);
    const int labels = with.textPixels(386, 32, 440, 164);
    EXPECT_GT(labels, 60);
    EXPECT_LT(without.textPixels(386, 32, 440, 164), labels / 4) << labels;
    EXPECT_GT(with.textPixels(580, 32, 608, 164), 60);  // the values
}

TEST_F(HudMenuRunTest, MenuShowsTwoColumnsWhenNarrowAndThreeWhenWide) {
    // First appearance at (16, 74), width min(820, W - 32); the cards right of the 168 px tab column.
    const Picture narrow = run("menu-640", {"--menu", "--size", "640x400", "--mode", "1"});
    const Picture wide = run("menu-1280", {"--menu", "--size", "1280x720", "--mode", "20"});
    ASSERT_GT(narrow.image.width, 0);
    ASSERT_GT(wide.image.width, 0);
    // The tab column's names and the header.
    EXPECT_GT(narrow.textPixels(40, 140, 190, 330), 300);
    EXPECT_GT(wide.textPixels(40, 140, 190, 470), 600);
    // The menu's top at 74 and its header put the first cards' top at 141; below a thumbnail of
    // about 100 px the names begin (card width x 9/16 + 8).
    // The narrow menu ends above the media bar, so its card names sit higher (the start hint runs below them).
    EXPECT_EQ(cardColumns(narrow, 205, 594, 228, 244), 2);  // left of the scroll bar
    EXPECT_EQ(cardColumns(wide, 205, 815, 248, 268), 3);
}

}  // namespace
}  // namespace velm
