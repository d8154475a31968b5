// JPEG and PNG decoding (libjpeg-turbo and libpng behind the program's own segment and chunk checks)
// on arbitrary bytes, at full size and shrunk to a thumbnail while decoding: what comes out is whole
// and no larger than asked.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/Image.h"

namespace {

void checkWhole(const velm::DecodedImage& image, int maxSide) {
    if (image.pixels.empty()) return;
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        __builtin_trap();
    }
    if (image.pixels.size() > velm::kMaxDecodeBytes) __builtin_trap();
    if (maxSide > 0 && (image.width > maxSide || image.height > maxSide)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const int maxSide : {0, 160}) checkWhole(velm::decodeImage(bytes, maxSide), maxSide);
    return 0;
}
