// The program opens the settings window on the page "--settings" names: runs on the test display at
// 1280 x 720 in German and English, each page's picture checked where the window, the selected
// sidebar row and the page's text must be. The pictures stay in the build folder for a person to look at.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "render/Image.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velm {
namespace {

namespace fs = std::filesystem;

struct Page {
    const char* name;
    int rowCentreY;  // of its sidebar row in the centred window at scale 1
};

class SettingsRunTest : public ::testing::TestWithParam<std::tuple<Page, const char*>> {};

TEST_P(SettingsRunTest, OpensOnThePage) {
    const auto [page, language] = GetParam();
    test::TempDir temp;
    test::ProgramRunner program{temp.path()};
    program.environment["PULSE_SERVER"] = "unix:" + (temp.path() / "no-pulse").string();
    const fs::path shot = fs::path(VELM_BINARY_DIR) / "settings-pictures" /
                          (std::string("run-") + page.name + "-" + language + ".png");
    fs::create_directories(shot.parent_path());
    const test::Outcome outcome = program.run({"--fresh", "--demo", "--size", "1280x720", "--lang", language,
                                               "--settings", page.name, "--frames", "30", "--screenshot",
                                               shot.string()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string bytes = test::readFile(shot);
    const DecodedImage image = decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    const auto pixel = [&](int x, int y, int c) { return image.pixels[(static_cast<std::size_t>(y) * 1280 + x) * 4 + c]; };

    // The selected row's bar in the second accent colour, at the left edge of the centred window.
    double sumY = 0;
    int count = 0;
    for (int y = 90; y < 680; ++y) {
        const bool accent = std::abs(pixel(229, y, 0) - 167) < 30 && std::abs(pixel(229, y, 1) - 123) < 30 &&
                            pixel(229, y, 2) > 220;
        if (accent) {
            sumY += y;
            ++count;
        }
    }
    ASSERT_GT(count, 5) << "no selected row";
    EXPECT_NEAR(sumY / count, page.rowCentreY, 6.0);

    // The page area holds drawn text and controls.
    int bright = 0;
    for (int y = 110; y < 660; y += 2) {
        for (int x = 380; x < 1040; x += 2) bright += pixel(x, y, 0) + pixel(x, y, 1) + pixel(x, y, 2) > 450 ? 1 : 0;
    }
    EXPECT_GT(bright, 100);
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"look", 117}, Page{"system", 349},
                                                              Page{"info", 613}, Page{"coffee", 646}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(OverlaysAndAudio, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"overlays", 150}, Page{"audio", 216}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(SoundAndExtras, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"playback", 183}, Page{"extras", 250}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace velm
