// Cover colours on synthetic pictures whose clustering can be followed by hand.
#include "render/CoverColors.h"

#include <gtest/gtest.h>

#include <vector>

namespace velm {
namespace {

using Colours = std::array<Color3, 3>;

// Luminances of about 0.63, 0.55 and 0.66, so not in rising order: a result that had been sorted
// from dark to bright would not compare equal.
const Colours kFallback = {Color3{0.42f, 0.66f, 1.0f}, Color3{0.65f, 0.48f, 1.0f}, Color3{1.0f, 0.56f, 0.64f}};

// Builds tightly packed RGBA bytes row by row from y = 0, with alpha 255, asking colourAt once for
// each pixel.
std::vector<std::uint8_t> picture(int width, int height, auto colourAt) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> c = colourAt(x, y);
            pixels.insert(pixels.end(), {c[0], c[1], c[2], 255});
        }
    }
    return pixels;
}

// Rec. 709 weights applied to the stored channel values as they are, without converting them to
// linear light.
float luminance(const Color3& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// Compares slot by slot, so the order of the three colours counts too. The tolerance absorbs float
// rounding in the colour arithmetic.
void expectColours(const Colours& actual, const Colours& wanted) {
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(actual[k].r, wanted[k].r, 1e-5f);
        EXPECT_NEAR(actual[k].g, wanted[k].g, 1e-5f);
        EXPECT_NEAR(actual[k].b, wanted[k].b, 1e-5f);
    }
}

TEST(CoverColors, BadInputGivesTheDefaultColoursUnsorted) {
    // 64 bytes, exactly what a 4 x 4 RGBA picture needs, so each call below is wrong in one
    // respect: a zero width, a negative height, one byte missing, or a huge size. 65536 x 65536 x
    // 4 is 2^34, which would wrap to 0 in 32 bits and make 64 bytes look like enough.
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, 128);
    EXPECT_EQ(extractCoverColors(0, 4, pixels), kFallback);
    EXPECT_EQ(extractCoverColors(4, -1, pixels), kFallback);
    EXPECT_EQ(extractCoverColors(4, 4, std::span(pixels).first(pixels.size() - 1)), kFallback);
    // Sizes whose byte count overflows 32 bits are compared without overflow.
    EXPECT_EQ(extractCoverColors(65536, 65536, pixels), kFallback);
}

TEST(CoverColors, SinglePixelGivesItsAdjustedColourThreeTimes) {
    // (0.2, 0.4, 0.8): saturation 0.75 -> 0.8625, brightness 0.8 kept, hue 220 degrees.
    const std::vector<std::uint8_t> pixels = {51, 102, 204, 255};
    const Colours colours = extractCoverColors(1, 1, pixels);
    // HSV back to RGB by hand: s = 0.8625 and the hue is 3.667 sectors of 60 degrees, so f =
    // 0.667. That gives red 0.8 * 0.1375 = 0.11, green 0.8 * (1 - 0.575) = 0.34 and blue 0.8.
    const float v = 0.8f, s = 0.75f * 1.15f;
    const float f = (0.2f - 0.4f) / 0.6f + 4.0f - 3.0f;  // sector 3
    const Color3 adjusted = {v * (1 - s), v * (1 - s * f), v};
    expectColours(colours, {adjusted, adjusted, adjusted});
}

TEST(CoverColors, RedAndBlueHalves) {
    const auto pixels = picture(64, 32, [](int x, int) {
        return x < 32 ? std::array<std::uint8_t, 3>{255, 0, 0} : std::array<std::uint8_t, 3>{0, 0, 255};
    });
    // Two distinct colours have to fill three slots, so blue appears twice. It stands first
    // because its luminance is 0.0722 against 0.2126 for red.
    expectColours(extractCoverColors(64, 32, pixels),
                  {Color3{0, 0, 1}, Color3{0, 0, 1}, Color3{1, 0, 0}});
}

TEST(CoverColors, DarkGreyIsLiftedToTheBrightnessFloor) {
    // 51 / 255 is brightness 0.2 with saturation 0. Scaling a saturation of 0 leaves it 0, so the
    // result stays grey and only the brightness rises, to 0.62.
    const auto pixels = picture(7, 5, [](int, int) { return std::array<std::uint8_t, 3>{51, 51, 51}; });
    expectColours(extractCoverColors(7, 5, pixels),
                  {Color3{0.62f, 0.62f, 0.62f}, Color3{0.62f, 0.62f, 0.62f}, Color3{0.62f, 0.62f, 0.62f}});
}

TEST(CoverColors, ColoursComeFromDarkToBrightAndDiffer) {
    // Three bands: dark green, mid orange, bright sky blue; plus a grey frame.
    const auto pixels = picture(120, 90, [](int x, int y) {
        // The frame is 4 pixels wide on each side. Inside it green covers columns 4 to 39, orange
        // 40 to 79 and blue 80 to 115, which makes orange the widest band with 40 columns against
        // 36.
        if (x < 4 || y < 4 || x >= 116 || y >= 86) return std::array<std::uint8_t, 3>{128, 128, 128};
        if (x < 40) return std::array<std::uint8_t, 3>{20, 90, 30};
        if (x < 80) return std::array<std::uint8_t, 3>{230, 120, 20};
        return std::array<std::uint8_t, 3>{120, 200, 255};
    });
    const Colours colours = extractCoverColors(120, 90, pixels);
    EXPECT_LE(luminance(colours[0]), luminance(colours[1]));
    EXPECT_LE(luminance(colours[1]), luminance(colours[2]));
    for (const Color3& c : colours) {
        EXPECT_GE(std::max({c.r, c.g, c.b}), 0.62f - 1e-6f);
        EXPECT_GE(c.r, 0.0f);
        EXPECT_LE(c.b, 1.0f);
    }
    // The orange band is the strongest cluster and is picked.
    bool orange = false;
    // The painted orange is about (0.90, 0.47, 0.08); the limits leave room around it for the
    // saturation and brightness adjustment.
    for (const Color3& c : colours) orange = orange || (c.r > 0.85f && c.g > 0.35f && c.g < 0.6f && c.b < 0.15f);
    EXPECT_TRUE(orange);
}

TEST(CoverColors, ResultDoesNotDependOnPictureSizeForUniformBlocks) {
    // The grid samples pixel centres, so a picture and its 3x enlargement give the same colours.
    auto bands = [](int scale) {
        return picture(40 * scale, 40 * scale, [scale](int x, int) {
            // Integer division turns each source column into scale columns: at scale 3, columns 0
            // to 59 map to 0 to 19, so the edge stays at half the width.
            return x / scale < 20 ? std::array<std::uint8_t, 3>{200, 40, 90} : std::array<std::uint8_t, 3>{30, 60, 150};
        });
    };
    // Exact equality holds because the centre of small pixel x, at x + 0.5, lies at 3x + 1.5 in
    // the enlargement, inside the block of the same colour.
    EXPECT_EQ(extractCoverColors(40, 40, bands(1)), extractCoverColors(120, 120, bands(3)));
}

}  // namespace
}  // namespace velm
