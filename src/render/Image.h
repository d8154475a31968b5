// Pictures in and out: JPEG and PNG bytes decoded to RGBA8 (any thread), uploaded as mipmapped
// textures (main thread), pictures of the resource table loaded in one call, and PNG files written
// from read-back frames (any thread). Pictures come from outside (covers in files and from the web),
// so their size is checked from the header before any pixel memory is reserved.
#pragma once

#include "render/Gl.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace velm {

// Largest picture decoded: per side, in pixels (64 MiB of RGBA), and in memory the decoder holds
// on the way (the pixels and its own buffers, estimated from the header).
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

// JPEG or PNG to RGBA8; an empty image for bad, truncated, unknown or oversized data. Logs only a
// picture refused for the memory its decoding would take.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes);
// Why the last decodeImage on this thread gave an empty image.
const char* imageFailureReason();

// Uploads a picture as a mipmapped texture, scaled down first when a side exceeds the driver's
// largest texture; an empty image gives an empty texture and no GL object. Main thread.
ImageTexture uploadImage(const DecodedImage& image);
// A picture of the resource table ("images/logo.png", "thumbs/07.jpg"), decoded and uploaded; an
// empty texture (and an error line) when it is missing or not decodable. Main thread.
ImageTexture loadImageTexture(std::string_view path);

// The picture scaled down (area average) so that neither side exceeds maxSide; unchanged otherwise.
DecodedImage scaleToFit(const DecodedImage& image, int maxSide);

// Writes RGBA8 pixels whose first row is the bottom of the picture (as glReadPixels delivers them)
// as an upright PNG. Encodes first and replaces the file through a temporary beside it, so a failure
// leaves an existing file untouched. True when the whole file was written.
bool writePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace velm
