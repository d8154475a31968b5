// The music panel in the program: "--library playlist" with 20 tracks given by "--play" shows the panel
// on the queue tab at the right of the picture, its rows drawn; without the option that place shows
// the picture alone. Regions are checked, not a golden picture.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "playback/Fixtures.h"
#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;  // the panel clear of the demo picture's ring in the middle
constexpr int kHeight = 600;

using test::Region;
using test::sharePixels;

class MusicPanelRun : public ::testing::Test {
protected:
    void SetUp() override {
        program.isolate();
        program.environment["VELMORIA_RADIO_API"] = "http://127.0.0.1:9";
        fs::create_directories(tempDir.path() / "music");
        const std::vector<float> frames(2 * 4800, 0.1f);
        for (int i = 1; i <= 20; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Track %02d.wav", i);
            const fs::path track = tempDir.path() / "music" / name;
            ASSERT_TRUE(test::writeWav16(track, frames, 48000, 2));
            tracks.push_back(track.string());
        }
    }

    DecodedImage shot(const std::vector<std::string>& extra, const std::string& name) {
        std::vector<std::string> arguments = {"--fresh", "--demo", "--size",
                                              std::to_string(kWidth) + "x" + std::to_string(kHeight), "--frames", "30"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        for (const std::string& track : tracks) {
            arguments.push_back("--play");
            arguments.push_back(track);
        }
        return test::runForScreenshot(program, arguments, tempDir / name);
    }

    test::TempDir tempDir;
    test::ProgramRunner program{tempDir.path()};
    std::vector<std::string> tracks;
};

TEST_F(MusicPanelRun, LibraryPlaylistShowsTheQueueOnThePanel) {
    const DecodedImage with = shot({"--library", "playlist"}, "panel.png");
    const DecodedImage without = shot({}, "picture.png");
    ASSERT_EQ(with.width, kWidth);
    ASSERT_EQ(without.width, kWidth);

    // The panel's first place at scale 1: 420 wide, 16 from the right edge, 74 from the top. Its upper
    // half (header, tabs, buttons, filter and the first rows) stays clear of a media bar at the bottom.
    const Region panel{kWidth - 420 - 16 + 8, 74 + 8, kWidth - 16 - 8, 74 + 240};
    const auto dark = [](int r, int g, int b) { return r < 40 && g < 45 && b < 60; };
    const auto bright = [](int r, int g, int b) { return r + g + b > 360; };
    EXPECT_GT(sharePixels(with, panel, dark), 0.6);       // the panel's dark ground
    EXPECT_GT(sharePixels(with, panel, bright), 0.005);   // its texts and rows (about 1.4 %)
    // The list's first rows: their numbers and names; the picture alone has nothing bright there.
    const Region rows{kWidth - 420 - 16 + 16, 74 + 190, kWidth - 420 - 16 + 120, 74 + 300};
    EXPECT_GT(sharePixels(with, rows, bright), 0.02);  // about 4.6 %
    EXPECT_LT(sharePixels(without, rows, bright), sharePixels(with, rows, bright) / 4);
}

}  // namespace
}  // namespace velm
