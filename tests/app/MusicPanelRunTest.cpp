// The music panel in the program: "--library playlist" with 20 tracks given by "--play" shows the panel
// on the queue tab at the right of the picture, its rows drawn; without the option that place shows
// the picture alone. Regions are checked, not a golden picture.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "playback/Fixtures.h"
#include "render/Image.h"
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

struct Region {
    int x0, y0, x1, y1;
};

// Share of the region's pixels for which `test` holds (RGB).
template <typename Test>
double share(const DecodedImage& image, Region r, Test test) {
    std::size_t hits = 0;
    std::size_t all = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
            hits += test(image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]) ? 1 : 0;
            ++all;
        }
    }
    return static_cast<double>(hits) / static_cast<double>(all);
}

class MusicPanelRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tempDir.path() / "tmp");
        program.environment["TMPDIR"] = (tempDir.path() / "tmp").string();
        program.environment["PULSE_SERVER"] = "unix:" + (tempDir.path() / "no-pulse").string();
        program.environment["XDG_RUNTIME_DIR"] = (tempDir.path() / "tmp").string();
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
        const fs::path png = tempDir.path() / name;
        std::vector<std::string> arguments = {"--fresh", "--demo", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                              "--frames", "30", "--screenshot", png.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        for (const std::string& track : tracks) {
            arguments.push_back("--play");
            arguments.push_back(track);
        }
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes = test::readFile(png);
        return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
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
    EXPECT_GT(share(with, panel, dark), 0.6);       // the panel's dark ground
    EXPECT_GT(share(with, panel, bright), 0.005);   // its texts and rows (about 1.4 %)
    // The list's first rows: their numbers and names; the picture alone has nothing bright there.
    const Region rows{kWidth - 420 - 16 + 16, 74 + 190, kWidth - 420 - 16 + 120, 74 + 300};
    EXPECT_GT(share(with, rows, bright), 0.02);  // about 4.6 %
    EXPECT_LT(share(without, rows, bright), share(with, rows, bright) / 4);
}

}  // namespace
}  // namespace velm
