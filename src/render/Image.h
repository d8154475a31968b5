// Pictures in and out: JPEG and PNG bytes decoded to RGBA8 (any thread), uploaded as mipmapped
// textures (main thread), pictures of the resource table loaded in one call, and PNG files written
// from read-back frames (any thread). Pictures come from outside (covers in files and from the web):
// their size is checked from the header, and a large one is shrunk while it is decoded (libjpeg-turbo's
// scaled decoding, libpng row by row), so that decoding holds a bounded amount of memory.
#pragma once

#include "render/Gl.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace velm {

// Largest picture decoded: per side, in pixels (64 MiB of RGBA), and the memory a decoding holds on
// the way (the result, the decoder's own buffers). A picture larger than that is decoded smaller;
// only one that not even its smallest decoding fits (a progressive JPEG keeps every coefficient of
// the whole picture) is refused.
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::size_t kMaxImagePixels = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t kMaxDecodeBytes = std::size_t{64} * 1024 * 1024;

struct DecodedImage {
    int width = 0;                     // pixels per row; 0 when empty
    int height = 0;                    // rows; 0 when empty
    std::vector<std::uint8_t> pixels;  // width x height x 4 bytes, RGBA, rows top to bottom; empty when empty
};

struct ImageTexture {
    gl::Texture texture;  // GL_TEXTURE_2D with its whole mip chain; 0 for none
    int width = 0;        // of mip level 0
    int height = 0;
};

// Pictures are shown at most this large (covers; thumbnails are smaller).
inline constexpr int kMaxShownSide = 1024;

// JPEG or PNG to RGBA8, scaled down (area average) so that no side exceeds maxSide when that is above
// 0, and further when the result would not fit the decoding memory; an empty image for bad,
// truncated, unknown or oversized data. Logs only a picture refused for the memory its decoding would
// take.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes, int maxSide = 0);
// The bytes decode as a picture (checked by a small decoding, which reads all of the data).
bool decodesAsPicture(std::span<const std::uint8_t> bytes);
// Why the last decodeImage on this thread gave an empty image.
const char* imageFailureReason();

// Uploads a picture as a mipmapped texture, scaled down first when a side exceeds the driver's
// largest texture; an empty image gives an empty texture and no GL object. Main thread.
ImageTexture uploadImage(const DecodedImage& image);
// A picture of the resource table ("images/logo.png", "thumbs/07.jpg"), decoded and uploaded; an
// empty texture (and an error line) when it is missing or not decodable. Main thread.
ImageTexture loadImageTexture(std::string_view path);

// The picture scaled down (area average) so that neither side exceeds maxSide; unchanged otherwise.
// decodeImage with a maxSide gives such a picture without ever holding the full-size one.
DecodedImage scaleToFit(const DecodedImage& image, int maxSide);

// Writes RGBA8 pixels whose first row is the bottom of the picture (as glReadPixels delivers them)
// as an upright PNG. Encodes first and replaces the file through a temporary beside it, so a failure
// leaves an existing file untouched. True when the whole file was written.
bool writePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace velm
