/*
 * Encodes a computed colour gradient as JPEG or PNG bytes in memory, without touching a file.
 * gradientPixel() is the one source of colour for both encoders, so a decoded picture can be
 * compared with it pixel by pixel. The JPEG path sets up libjpeg and feeds it one row at a time.
 * The PNG path builds its rows with pngRow(), and libpng hands the output to appendPng().
 */
#include "render/PictureFixtures.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace velm::test {
namespace {

// Runs from exactly 0 to exactly 255 and rounds down between: step 2 of 5 is 510 / 4 = 127. A
// single step gives 0, which avoids dividing by zero.
std::uint8_t ramp(int at, int count) {
    return static_cast<std::uint8_t>(count > 1 ? at * 255 / (count - 1) : 0);
}

void appendPng(png_structp png, png_bytep data, std::size_t size) {
    // The pointer is the one given to png_set_write_fn(), so that vector must live until
    // png_write_end() has returned.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Must be passed although it does nothing: with a null flush function libpng uses its own, which
// takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// One row of the gradient in a PNG layout (grey is the red ramp); 16-bit samples big-endian.
Bytes pngRow(int y, int width, int height, const PngLayout& layout) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
        const auto pixel = gradientPixel(x, y, width, height);
        std::array<std::uint8_t, 4> samples{};
        const int count = layout.channels;
        if (layout.channels <= 2) {
            // Grey takes red and alpha. With one channel the loop below stops before the alpha.
            samples = {pixel[0], pixel[3], 0, 0};
        } else {
            samples = pixel;
        }
        for (int c = 0; c < count; ++c) {
            // A 16-bit sample v * 257 stands for exactly v in 8 bits.
            row.push_back(samples[static_cast<std::size_t>(c)]);
            // The same byte twice is v * 257, so 200 becomes 0xC8C8 = 51400.
            if (layout.depth == 16) row.push_back(samples[static_cast<std::size_t>(c)]);
        }
    }
    return row;
}

}  // namespace

std::array<std::uint8_t, 4> gradientPixel(int x, int y, int width, int height) {
    return {ramp(x, width), ramp(y, height), 96, 200};
}

Bytes gradientJpeg(int width, int height, const JpegLayout& layout) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Must be set before jpeg_create_compress(), which can already report errors. The standard
    // handler prints the message and exits the process, so the calls below are not checked one by
    // one.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = layout.cmyk ? 4 : 3;
    info.in_color_space = layout.cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so that comes first. It also resets quality and sampling, so
    // everything that departs from the defaults follows it.
    jpeg_set_defaults(&info);
    if (layout.cmyk) jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, layout.quality, TRUE);
    if (layout.fullChroma) {
        // One sample per pixel in each component. This has to come after the colour space is
        // chosen, since that sets the factors again.
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    // Declared outside the branch because info.scan_info points into it until compression has
    // finished.
    std::vector<jpeg_scan_info> scans;
    if (layout.progressive && layout.acScansPerComponent > 0) {
        // A progressive file needs the DC coefficients first. They can share one scan, while each
        // AC scan holds a single component.
        scans.push_back({info.num_components, {0, 1, 2, 3}, 0, 0, 0, 0});
        const int per = 63 / layout.acScansPerComponent;
        for (int c = 0; c < info.num_components; ++c) {
            for (int k = 0; k < layout.acScansPerComponent; ++k) {
                // The last scan takes the remainder of the 63 AC coefficients. Five scans give
                // 1-12, 13-24, 25-36, 37-48 and 49-63. The count must not exceed 63, or per
                // becomes 0.
                const int last = k + 1 == layout.acScansPerComponent ? 63 : (k + 1) * per;
                scans.push_back({1, {c, 0, 0, 0}, k * per + 1, last, 0, 0});
            }
        }
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    } else if (layout.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.input_components));
    // jpeg_write_scanlines() advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const auto pixel = gradientPixel(x, y, width, height);
            std::uint8_t* out = row.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(info.input_components);
            // Inverted CMYK without black ink: the stored values are the colour itself, K at 255.
            for (int c = 0; c < 3; ++c) out[c] = pixel[static_cast<std::size_t>(c)];
            if (layout.cmyk) out[3] = 255;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only after jpeg_finish_compress(). The bytes are copied because
    // libjpeg allocated the buffer with malloc, and destroying the compressor does not free it.
    Bytes jpeg(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

Bytes gradientPng(int width, int height, const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPng, flushNothing);
    png_set_compression_level(png, 1);
    const int type = layout.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : layout.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                     : layout.channels == 3 ? PNG_COLOR_TYPE_RGB
                                            : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.depth, type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (layout.interlaced) {
        // Every pass reads the whole picture: all rows are held.
        std::vector<Bytes> rows;
        std::vector<png_bytep> pointers;
        for (int y = 0; y < height; ++y) rows.push_back(pngRow(y, width, height, layout));
        for (Bytes& row : rows) pointers.push_back(row.data());
        png_set_interlace_handling(png);
        png_write_image(png, pointers.data());
    } else {
        for (int y = 0; y < height; ++y) {
            Bytes row = pngRow(y, width, height, layout);
            png_write_row(png, row.data());
        }
    }
    // Writes the closing chunks through appendPng(), so out is complete only after this call.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace velm::test
