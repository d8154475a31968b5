/*
 * Runs the program for one PNG, decodes the file and measures how much of a region passes a colour
 * test. runForScreenshot hands the written file to readPicture. The counting functions cut the
 * region to the picture first and then walk it with pixelAt, which checks no bounds itself.
 */
#include "app/ScreenshotRun.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace velm::test {

DecodedImage readPicture(const std::filesystem::path& png) {
    const std::string bytes = readFile(png);
    return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

DecodedImage runForScreenshot(const ProgramRunner& program, std::vector<std::string> arguments,
                              const std::filesystem::path& png) {
    arguments.push_back("--screenshot");
    arguments.push_back(png.string());
    const Outcome outcome = program.run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // A wrong exit code marks the test as failed but does not stop here, so the picture can still
    // be kept for a look.
    if (const char* keep = std::getenv("VELM_KEEP_SHOTS")) {
        std::error_code ignored;
        // The error goes into `ignored`: a copy that fails must not fail or end the test.
        std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return readPicture(png);
}

const std::uint8_t* pixelAt(const DecodedImage& image, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel: in a picture 8 wide, (3, 2)
    // starts at byte (2 * 8 + 3) * 4 = 76.
    return &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                          static_cast<std::size_t>(x)) * 4];
}

Region wholePicture(const DecodedImage& image) {
    return {0, 0, image.width, image.height};
}

Region clipped(const DecodedImage& image, Region region) {
    // A region wholly outside comes out empty or inside out: x from 120 to 130 in a picture 100
    // wide becomes 120 to 100, and the counting loops do not run.
    region.x0 = std::max(region.x0, 0);
    region.y0 = std::max(region.y0, 0);
    region.x1 = std::min(region.x1, image.width);
    region.y1 = std::min(region.y1, image.height);
    return region;
}

int countPixels(const DecodedImage& image, Region region, const PixelTest& test) {
    region = clipped(image, region);
    int count = 0;
    for (int y = region.y0; y < region.y1; ++y) {
        for (int x = region.x0; x < region.x1; ++x) {
            const std::uint8_t* p = pixelAt(image, x, y);
            count += test(p[0], p[1], p[2]) ? 1 : 0;
        }
    }
    return count;
}

double sharePixels(const DecodedImage& image, Region region, const PixelTest& test) {
    region = clipped(image, region);
    // Keeps the division below from a zero area, and a region inside out on both axes from a
    // positive one.
    if (region.x1 <= region.x0 || region.y1 <= region.y0) return 0;
    const long long all = static_cast<long long>(region.x1 - region.x0) * (region.y1 - region.y0);
    return static_cast<double>(countPixels(image, region, test)) / static_cast<double>(all);
}

}  // namespace velm::test
