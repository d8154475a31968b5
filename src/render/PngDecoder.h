// PNG pictures decoded with libpng row by row and shrunk while they are decoded (BoxScaler): 16-bit
// samples become 8 bits as each row is read, and no full-size copy of a large picture is ever held.
// Interlaced pictures arrive pass by pass into sums of the result. Private to the picture decoding of
// the rendering core.
#pragma once

#include "render/PictureDecode.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace velm {

// Decodes a PNG to RGBA8 with no side above maxSide (when above 0), holding at most `budget` bytes for
// it on the way: a picture that would not fit at that size is made smaller still.
PictureDecode decodePng(std::span<const std::uint8_t> bytes, int maxSide, std::size_t budget);

}  // namespace velm
