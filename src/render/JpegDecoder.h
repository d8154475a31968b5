// JPEG pictures decoded with libjpeg-turbo and shrunk while they are decoded: the decoder's own
// scaling (by 1/8 to 8/8) comes close to the size wanted and BoxScaler averages the rest, so a large
// cover costs a fraction of its full-size pixels. Private to the picture decoding of the rendering core.
#pragma once

#include "render/PictureDecode.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velm {

// Progressive scans a JPEG may have: each one passes over the whole picture (encoders write about ten).
inline constexpr int kMaxJpegScans = 100;

// Decodes a JPEG (the bytes begin with its start-of-image marker) to RGBA8 with no side above maxSide
// (when above 0), holding at most `budget` bytes for it on the way; a picture that cannot be decoded
// within that is refused.
PictureDecode decodeJpeg(std::span<const std::uint8_t> bytes, int maxSide, std::size_t budget);

}  // namespace velm
