// Whole automated runs with the interface: the splash is drawn over the picture when asked for, and
// "--clean" keeps the interface out of the final picture. Small windows keep llvmpipe's frames short,
// so the splash (which counts at most 0.05 s a frame) is still on screen when the run ends.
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

class InterfaceRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tempDir.path() / "tmp");
        program.environment["TMPDIR"] = (tempDir.path() / "tmp").string();
        program.environment["PULSE_SERVER"] = "unix:" + (tempDir.path() / "no-pulse").string();
        program.environment["XDG_RUNTIME_DIR"] = (tempDir.path() / "tmp").string();
    }

    // Share of the picture's pixels in the splash's background colour (3, 3, 8).
    double splashBackground(const std::vector<std::string>& extra) {
        const fs::path shot = tempDir.path() / "shot.png";
        std::vector<std::string> arguments = {"--fresh", "--demo", "--splash", "--size", "480x320", "--screenshot",
                                              shot.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const test::Outcome outcome = program.run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes = test::readFile(shot);
        const DecodedImage image =
            decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (image.width == 0) {
            ADD_FAILURE() << "no picture";
            return 0;
        }
        std::size_t matching = 0;
        for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
            const auto near = [&](std::size_t at, int value) { return std::abs(image.pixels[at] - value) <= 2; };
            matching += near(i, 3) && near(i + 1, 3) && near(i + 2, 8) ? 1 : 0;
        }
        return static_cast<double>(matching) / (static_cast<double>(image.pixels.size()) / 4);
    }

    test::TempDir tempDir;
    test::ProgramRunner program{tempDir.path()};
};

TEST_F(InterfaceRunTest, SplashShowsAndCleanLeavesTheInterfaceOut) {
    EXPECT_GT(splashBackground({"--frames", "10"}), 0.3);
    EXPECT_LT(splashBackground({"--frames", "10", "--clean"}), 0.2);
}

}  // namespace
}  // namespace velm
