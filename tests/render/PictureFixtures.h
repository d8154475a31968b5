// Pictures made in code for the decoding tests, encoded with the reference libraries (libjpeg-turbo,
// libpng): a gradient whose every pixel is known from its place, in the layouts covers come in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velm::test {

using Bytes = std::vector<std::uint8_t>;

// The colour of pixel (x, y) of a width x height gradient: red across, green down, blue fixed; alpha
// (where there is one) fixed too. Grey pictures hold the red ramp.
std::array<std::uint8_t, 4> gradientPixel(int x, int y, int width, int height);

struct JpegLayout {
    bool progressive = false;
    bool fullChroma = false;  // 4:4:4 instead of colour at half resolution both ways (4:2:0)
    bool cmyk = false;        // Adobe CMYK (ink stored inverted, as its programs write it)
    int quality = 90;
    int acScansPerComponent = 0;  // progressive: one scan of all DC coefficients, then this many scans of
                                  // AC coefficients per component (0: libjpeg's usual scans)
};
Bytes gradientJpeg(int width, int height, const JpegLayout& layout = {});

struct PngLayout {
    int channels = 4;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    int depth = 8;     // 8 or 16 bits a sample
    bool interlaced = false;
};
Bytes gradientPng(int width, int height, const PngLayout& layout = {});

}  // namespace velm::test
