// Automated runs of the program that end in a screenshot ("--frames N --screenshot FILE"), and what the
// run tests look for in the picture: how many pixels of a region pass a colour test. Regions are checked,
// not whole pictures; the pictures are also copied into the folder VELM_KEEP_SHOTS names, when it is
// set, for a person to look at.
#pragma once

#include "app/ProgramRunner.h"
#include "render/Image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velm::test {

// A rectangle of the picture in pixels, y from the top; x1 and y1 lie just outside.
struct Region {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// A test on one pixel's red, green and blue (0..255).
using PixelTest = std::function<bool(int r, int g, int b)>;

// A picture the program wrote; width 0 when there is none or it does not decode.
DecodedImage readPicture(const std::filesystem::path& png);

// Runs the program with `arguments` and "--screenshot png" (the arguments carry "--frames"), expects
// it to exit with 0 and returns its picture.
DecodedImage runForScreenshot(const ProgramRunner& program, std::vector<std::string> arguments,
                              const std::filesystem::path& png);

// The pixel's red, green, blue and alpha bytes.
const std::uint8_t* pixelAt(const DecodedImage& image, int x, int y);

// The whole picture as a region.
Region wholePicture(const DecodedImage& image);

// The region cut to the picture.
Region clipped(const DecodedImage& image, Region region);

// How many pixels of the region (cut to the picture) pass `test`.
int countPixels(const DecodedImage& image, Region region, const PixelTest& test);

// Their share of the region's pixels inside the picture; 0 when none lies inside.
double sharePixels(const DecodedImage& image, Region region, const PixelTest& test);

}  // namespace velm::test
