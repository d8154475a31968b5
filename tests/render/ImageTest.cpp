// Decoding and PNG writing on pictures the test makes itself (stb_image_write, hand-built PNG chunks,
// ImageMagick for grey and progressive JPEG, libjpeg-turbo and libpng for large covers in every
// layout); large pictures are shrunk while they are decoded, absurd ones refused from their header.
#include "render/Image.h"

#include "core/Log.h"
#include "render/PictureFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t k = 0; k < size; ++k) {
        crc ^= data[k];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

void put32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put32(png, crc32(body.data(), body.size()));
}

Bytes pngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth = 8) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    return png;
}

// An 8-bit palette PNG, rows of indices stored uncompressed.
Bytes palettePng(int width, int height, const Bytes& palette, const Bytes& alphas, const Bytes& indices) {
    Bytes png = pngHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 3);
    chunk(png, "PLTE", palette);
    chunk(png, "tRNS", alphas);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
    }
    Bytes z = {0x78, 0x01, 1, static_cast<std::uint8_t>(raw.size()), static_cast<std::uint8_t>(raw.size() >> 8),
               static_cast<std::uint8_t>(~raw.size()), static_cast<std::uint8_t>(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

Bytes encodePng(int width, int height, int channels, const Bytes& pixels) {
    Bytes out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<Bytes*>(context);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

Bytes readFile(const fs::path& path) {
    const std::string text = test::readFile(path);
    return {text.begin(), text.end()};
}

class ImageTest : public ::testing::Test {
protected:

    // A picture made by ImageMagick from the given arguments.
    Bytes magick(const std::string& arguments, const std::string& file) {
        const fs::path out = dir / file;
        const std::string command = "convert " + arguments + " '" + out.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readFile(out);
    }

    test::TempDir temp{"velm_image"};
    const fs::path& dir = temp.path();
};

TEST_F(ImageTest, RgbaPngDecodesToTheSamePixels) {
    const Bytes pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6, 1, 2, 3, 4, 5, 6, 7, 8};
    const DecodedImage image = decodeImage(encodePng(3, 2, 4, pixels));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, pixels);
}

TEST_F(ImageTest, RgbAndGreyPngGainOpaqueAlpha) {
    EXPECT_EQ(decodeImage(encodePng(2, 1, 3, {10, 20, 30, 40, 50, 60})).pixels,
              (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    EXPECT_EQ(decodeImage(encodePng(2, 1, 1, {7, 200})).pixels, (Bytes{7, 7, 7, 255, 200, 200, 200, 255}));
}

TEST_F(ImageTest, PalettePngWithTransparencyKeepsAlphaZero) {
    const Bytes png = palettePng(3, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 0}, {0, 1, 2});
    const DecodedImage image = decodeImage(png);
    EXPECT_EQ(image.pixels, (Bytes{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255}));
}

TEST_F(ImageTest, GreyAndProgressiveJpegDecode) {
    const DecodedImage grey = decodeImage(magick("-size 16x8 xc:gray40 -colorspace Gray -type Grayscale", "grey.jpg"));
    ASSERT_EQ(grey.width, 16);
    ASSERT_EQ(grey.height, 8);
    for (std::size_t k = 0; k < grey.pixels.size(); k += 4) {
        EXPECT_EQ(grey.pixels[k], grey.pixels[k + 1]);
        EXPECT_EQ(grey.pixels[k], grey.pixels[k + 2]);
        EXPECT_EQ(grey.pixels[k + 3], 255);
    }
    EXPECT_NEAR(grey.pixels[0], 102, 3);

    const DecodedImage progressive =
        decodeImage(magick("-size 24x16 xc:'#2060c0' -interlace Plane -quality 95", "progressive.jpg"));
    ASSERT_EQ(progressive.width, 24);
    ASSERT_EQ(progressive.height, 16);
    EXPECT_NEAR(progressive.pixels[0], 0x20, 6);
    EXPECT_NEAR(progressive.pixels[1], 0x60, 6);
    EXPECT_NEAR(progressive.pixels[2], 0xc0, 6);
}

TEST_F(ImageTest, BadDataGivesAnEmptyPicture) {
    const Bytes good = encodePng(8, 8, 4, Bytes(8 * 8 * 4, 77));
    const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const Bytes garbage(100, 0x5a);
    for (const Bytes* data : {&truncated, &bmp, &garbage}) {
        const DecodedImage image = decodeImage(*data);
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_STRNE(imageFailureReason(), "");
    }
    EXPECT_STREQ((decodeImage(bmp), imageFailureReason()), "unknown image type");
    EXPECT_TRUE(decodeImage({}).pixels.empty());
}

// Offsets of the DHT segments (their FF C4 marker) in a JPEG, found by walking its segments and
// skipping the entropy-coded data of each scan.
std::vector<std::size_t> huffmanSegments(const Bytes& jpeg) {
    std::vector<std::size_t> found;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0x00 || jpeg[at + 1] == 0xFF ||
            (jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)) {
            ++at;
            continue;
        }
        if (jpeg[at + 1] == 0xD9) break;
        if (jpeg[at + 1] == 0xC4) found.push_back(at);
        at += 2 + ((static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    }
    return found;
}

// A Huffman table whose 16 code counts add up past 256 symbols made Debian's stb_image write past its
// table; such a JPEG is refused, also when the table comes between the scans of a progressive one.
TEST_F(ImageTest, JpegHuffmanTablesWithTooManySymbolsAreRefused) {
    const Bytes baseline = magick("-size 32x24 plasma:fractal -quality 90", "baseline.jpg");
    const Bytes progressive = magick("-size 32x24 plasma:fractal -interlace Plane -quality 90", "prog.jpg");
    ASSERT_FALSE(decodeImage(baseline).pixels.empty());
    ASSERT_FALSE(decodeImage(progressive).pixels.empty());
    const std::vector<std::size_t> baseTables = huffmanSegments(baseline);
    const std::vector<std::size_t> progTables = huffmanSegments(progressive);
    ASSERT_FALSE(baseTables.empty());
    ASSERT_GT(progTables.size(), 2u);

    struct Case {
        const char* name;
        const Bytes& jpeg;
        std::size_t segment;
    };
    const Case cases[] = {{"first table", baseline, baseTables.front()},
                          {"table between scans", progressive, progTables.back()}};
    for (const Case& c : cases) {
        // The first table's counts of 15- and 16-bit codes: 510 symbols and more.
        Bytes bad = c.jpeg;
        bad[c.segment + 4 + 15] = 255;
        bad[c.segment + 4 + 16] = 255;
        const DecodedImage image = decodeImage(bad);
        EXPECT_TRUE(image.pixels.empty()) << c.name;
        EXPECT_STREQ(imageFailureReason(), "Huffman-Tabelle zu groß") << c.name;
    }
}

// A chunk claiming more bytes than the file holds made stb_image reserve that much before reading.
TEST_F(ImageTest, PngChunksLongerThanTheFileAreRefused) {
    const Bytes good = encodePng(12, 8, 4, Bytes(12 * 8 * 4, 90));
    ASSERT_FALSE(decodeImage(good).pixels.empty());
    Bytes bad = good;
    const std::size_t idat = 8 + 12 + 13;  // signature, then the 13-byte header chunk
    ASSERT_TRUE(std::equal(bad.begin() + idat + 4, bad.begin() + idat + 8, "IDAT"));
    bad[idat] = 0x58;  // about 1.4 GB
    EXPECT_TRUE(decodeImage(bad).pixels.empty());
    EXPECT_STREQ(imageFailureReason(), "PNG-Block länger als die Datei");
}

// Every PNG layout decodes whole, also the 16-bit ones stb converts on the way (the pixels are decoded
// into the result, not copied there: bench/render's image command measures the memory).
TEST_F(ImageTest, EveryPngLayoutDecodesWhole) {
    struct Case {
        const char* type;
        const char* extra;
    };
    const Case cases[] = {{"0", " -colorspace Gray"}, {"2", ""}, {"6", " -alpha set"}};
    for (const Case& c : cases) {
        for (const char* depth : {"8", "16"}) {
            const std::string name = std::string("layout-") + c.type + "-" + depth + ".png";
            SCOPED_TRACE(name);
            const DecodedImage image = decodeImage(magick(std::string("-size 96x40 gradient:'#102030-#f0e0d0'") +
                                                              c.extra + " -depth " + depth +
                                                              " -define png:color-type=" + c.type,
                                                          name));
            ASSERT_EQ(image.width, 96);
            ASSERT_EQ(image.height, 40);
            ASSERT_EQ(image.pixels.size(), std::size_t{96} * 40 * 4);
            EXPECT_LT(image.pixels[0], 40);
            EXPECT_GT(image.pixels[image.pixels.size() - 4], 200);
            EXPECT_EQ(image.pixels[image.pixels.size() - 1], 255);
        }
    }
}

TEST_F(ImageTest, OversizedPicturesAreRefusedFromTheirHeader) {
    // Headers only: a decoder that went further would fail for the missing data instead.
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool refusedBySize;
    };
    for (const Case c : {Case{8000, 8000, true}, Case{8192, 8192, true}, Case{8193, 1, true},
                         Case{1, 100000, true}, Case{4096, 8192, true}, Case{2, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const DecodedImage image = decodeImage(pngHeader(c.width, c.height, 6));
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_EQ(std::string(imageFailureReason()) == "Bild zu groß", c.refusedBySize) << imageFailureReason();
    }
}

// How far a decoded picture is from the gradient it was made of: the largest difference of a colour
// channel, over a grid of its pixels (each compared with the source pixel at its block's centre), and
// its alpha (the same everywhere). A grey picture holds the red ramp.
struct GradientError {
    int colour = 0;
    int alphaSeen = -1;
};

GradientError gradientError(const DecodedImage& image, int sourceWidth, int sourceHeight, bool grey) {
    GradientError error;
    for (int gy = 0; gy < 9; ++gy) {
        for (int gx = 0; gx < 9; ++gx) {
            const int x = (image.width - 1) * gx / 8;
            const int y = (image.height - 1) * gy / 8;
            const int sx = static_cast<int>((x + 0.5) * sourceWidth / image.width);
            const int sy = static_cast<int>((y + 0.5) * sourceHeight / image.height);
            const auto want = test::gradientPixel(sx, sy, sourceWidth, sourceHeight);
            const std::uint8_t* got = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            for (int c = 0; c < 3; ++c) error.colour = std::max(error.colour, std::abs(got[c] - want[grey ? 0 : c]));
            error.alphaSeen = got[3];
        }
    }
    return error;
}

// Shops sell covers of 3000 x 3000 pixels and more, in every layout: they show, shrunk while they are
// decoded to the size they are shown at (covers, thumbnails) or, asked for at full size, to what the
// decoding memory holds. The named ones were refused for the memory a full-size decoding takes.
TEST_F(ImageTest, LargeCoversDecodeShrunkWithinTheMemoryBound) {
    struct Case {
        const char* name;
        int width, height;
        Bytes bytes;
        int alpha;       // in the result
        int tolerance;   // of a colour channel
        bool grey = false;
    };
    const Case cases[] = {
        {"progressive JPEG 3000x3000, 4:4:4", 3000, 3000, test::gradientJpeg(3000, 3000, {true, true}), 255, 8},
        {"baseline JPEG 3400x3400", 3400, 3400, test::gradientJpeg(3400, 3400), 255, 8},
        {"CMYK JPEG 1200x800", 1200, 800, test::gradientJpeg(1200, 800, {false, false, true}), 255, 8},
        {"16-bit RGBA PNG 2048x2048", 2048, 2048, test::gradientPng(2048, 2048, {4, 16}), 200, 3},
        {"RGBA PNG 3500x3500", 3500, 3500, test::gradientPng(3500, 3500), 200, 3},
        {"16-bit grey PNG 2900x2900", 2900, 2900, test::gradientPng(2900, 2900, {1, 16}), 255, 3, true},
        {"interlaced RGB PNG 1600x1200", 1600, 1200, test::gradientPng(1600, 1200, {3, 8, true}), 255, 3},
    };
    for (const Case& c : cases) {
        for (const int side : {kMaxShownSide, 160, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", at most " + std::to_string(side));
            const DecodedImage image = decodeImage(c.bytes, side);
            ASSERT_FALSE(image.pixels.empty()) << imageFailureReason();
            ASSERT_EQ(image.pixels.size(), std::size_t{4} * image.width * image.height);
            if (side > 0) {
                const int longest = std::max(c.width, c.height);
                EXPECT_EQ(image.width, (c.width * side + longest / 2) / longest);
                EXPECT_EQ(image.height, (c.height * side + longest / 2) / longest);
            } else {
                // As large as the memory of one decoding allows (a progressive JPEG's coefficients take
                // their share), keeping the shape.
                EXPECT_LE(image.pixels.size(), kMaxDecodeBytes);
                EXPECT_GE(image.width, c.width / 2);
                EXPECT_NEAR(double(image.width) / image.height, double(c.width) / c.height, 0.01);
            }
            const GradientError error = gradientError(image, c.width, c.height, c.grey);
            EXPECT_LE(error.colour, c.tolerance);
            EXPECT_EQ(error.alphaSeen, c.alpha);
        }
    }
}

// Decoding smaller gives the area average of the whole picture: for PNG exactly scaleToFit's pixels
// (also pass by pass for an interlaced one), for JPEG close to them (its own scaling averages whole
// blocks of 8 pixels, so a pixel of the result may stand a few source pixels off).
TEST_F(ImageTest, DecodingSmallerAveragesLikeScalingTheWholePicture) {
    struct Case {
        const char* name;
        Bytes bytes;
        int tolerance;
    };
    const Case cases[] = {
        {"RGBA PNG", test::gradientPng(301, 207), 0},
        {"interlaced grey and alpha PNG", test::gradientPng(301, 207, {2, 8, true}), 0},
        {"interlaced 16-bit RGBA PNG", test::gradientPng(301, 207, {4, 16, true}), 0},
        {"baseline JPEG", test::gradientJpeg(301, 207), 12},
        {"progressive JPEG", test::gradientJpeg(301, 207, {true}), 12},
    };
    for (const Case& c : cases) {
        const DecodedImage whole = decodeImage(c.bytes);
        ASSERT_EQ(whole.width, 301) << c.name;
        for (const int side : {300, 150, 37, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", at most " + std::to_string(side));
            const DecodedImage expected = scaleToFit(whole, side);
            const DecodedImage image = decodeImage(c.bytes, side);
            ASSERT_EQ(image.width, expected.width);
            ASSERT_EQ(image.height, expected.height);
            int worst = 0;
            for (std::size_t i = 0; i < image.pixels.size(); ++i) worst = std::max(worst, std::abs(image.pixels[i] - expected.pixels[i]));
            EXPECT_LE(worst, c.tolerance);
        }
    }
}

// The start of a JPEG's frame header (FF C0 to FF C2) in a picture the test made.
std::size_t frameHeader(const Bytes& jpeg) {
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2) return at;
    }
    return jpeg.size();
}

// A header that states a size within the limits whose decoding cannot fit the memory even at the
// decoder's smallest scale (a progressive JPEG keeps every coefficient), or a size beyond the limits,
// is refused from its header, with a log line for the memory; nothing is decoded.
TEST_F(ImageTest, PicturesThatCannotBeDecodedWithinTheBoundAreRefusedFromTheirHeader) {
    log::openFile(dir / "log.txt");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* logged;  // nullptr: no log line
    };
    // Small pictures whose frame header claims another size.
    const auto claiming = [](Bytes jpeg, std::uint16_t width, std::uint16_t height) {
        const std::size_t at = frameHeader(jpeg);
        if (at + 9 > jpeg.size()) return Bytes{};
        jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[at + 6] = static_cast<std::uint8_t>(height);
        jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[at + 8] = static_cast<std::uint8_t>(width);
        return jpeg;
    };
    const Bytes progressive = test::gradientJpeg(64, 48, {true, true});
    const Bytes baseline = test::gradientJpeg(64, 48);
    const Case cases[] = {
        {"progressive 8192x2048, 4:4:4", claiming(progressive, 8192, 2048), "Bild 8192x2048 nicht dekodiert: bräuchte "},
        {"progressive 4096x4096, 4:4:4", claiming(progressive, 4096, 4096), "Bild 4096x4096 nicht dekodiert: bräuchte "},
        {"progressive 8193x64", claiming(progressive, 8193, 64), nullptr},
        {"baseline 4097x4097", claiming(baseline, 4097, 4097), nullptr},
        {"PNG 9000x9000", pngHeader(9000, 9000, 6), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        EXPECT_TRUE(decodeImage(c.bytes, kMaxShownSide).pixels.empty());
        EXPECT_STREQ(imageFailureReason(), "Bild zu groß");
    }
    log::openFile({});
    const std::string log = test::readFile(dir / "log.txt");
    for (const Case& c : cases) {
        if (c.logged == nullptr) continue;
        const std::size_t line = log.find(std::string("[warn] ") + c.logged);
        ASSERT_NE(line, std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(" MiB (höchstens 64 MiB)\n", line), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("8193"), std::string::npos);
}

// A progressive JPEG passes over the whole picture in every scan: one with more scans than any encoder
// writes costs time without end and is refused; one with many scans still decodes.
TEST_F(ImageTest, JpegWithEndlessScansIsRefused) {
    for (const int perComponent : {20, 63}) {
        const int scans = 1 + 3 * perComponent;
        const Bytes jpeg = test::gradientJpeg(48, 32, {true, true, false, 90, perComponent});
        const DecodedImage image = decodeImage(jpeg);
        EXPECT_EQ(image.pixels.empty(), scans > 100) << scans << " scans: " << imageFailureReason();
        if (image.pixels.empty()) {
            EXPECT_STREQ(imageFailureReason(), "zu viele JPEG-Scans");
        }
    }
}

TEST_F(ImageTest, ScaleToFitAveragesBlocks) {
    DecodedImage image;
    image.width = 4;
    image.height = 2;
    image.pixels = {0,  0, 0, 255, 100, 0, 0, 255, 10, 0, 0, 255, 30, 0, 0, 255,
                    20, 0, 0, 255, 0,   0, 0, 255, 50, 0, 0, 255, 70, 0, 0, 255};
    const DecodedImage half = scaleToFit(image, 2);
    EXPECT_EQ(half.width, 2);
    EXPECT_EQ(half.height, 1);
    EXPECT_EQ(half.pixels, (Bytes{30, 0, 0, 255, 40, 0, 0, 255}));
    EXPECT_EQ(scaleToFit(image, 4).pixels, image.pixels);

    DecodedImage line;
    line.width = 1000;
    line.height = 1;
    line.pixels.assign(4000, 9);
    const DecodedImage small = scaleToFit(line, 100);
    EXPECT_EQ(small.width, 100);
    EXPECT_EQ(small.height, 1);
    EXPECT_EQ(small.pixels, Bytes(400, 9));
}

TEST_F(ImageTest, WrittenPngIsUpright) {
    // Bottom row first, as glReadPixels delivers it: red at the bottom, blue on top.
    const Bytes frame = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const fs::path path = dir / "frame.png";
    ASSERT_TRUE(writePng(path, 2, 2, frame));
    const DecodedImage image = decodeImage(readFile(path));
    ASSERT_EQ(image.width, 2);
    EXPECT_EQ(image.pixels, (Bytes{0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
    // Writing again replaces the file.
    ASSERT_TRUE(writePng(path, 1, 1, {1, 2, 3, 4}));
    EXPECT_EQ(decodeImage(readFile(path)).pixels, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ImageTest, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
    EXPECT_FALSE(writePng(dir / "missing" / "frame.png", 1, 1, {1, 2, 3, 4}));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    const fs::path path = dir / "frame.png";
    std::ofstream(path) << "old";
    EXPECT_FALSE(writePng(path, 2, 2, {1, 2, 3, 4}));  // fewer pixels than the size says
    EXPECT_FALSE(writePng(path, 0, 1, {}));
    EXPECT_EQ(readFile(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ImageTest, DecodingAndWritingRunOnSeveralThreads) {
    const Bytes png = encodePng(16, 16, 4, Bytes(16 * 16 * 4, 33));
    std::vector<std::thread> threads;
    std::array<bool, 4> ok{};
    for (std::size_t t = 0; t < ok.size(); ++t) {
        threads.emplace_back([&, t] {
            const DecodedImage image = decodeImage(png);
            ok[t] = image.width == 16 && writePng(dir / ("t" + std::to_string(t) + ".png"), 16, 16, image.pixels);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < ok.size(); ++t) {
        EXPECT_TRUE(ok[t]);
        EXPECT_EQ(decodeImage(readFile(dir / ("t" + std::to_string(t) + ".png"))).pixels, Bytes(16 * 16 * 4, 33));
    }
}

}  // namespace
}  // namespace velm
