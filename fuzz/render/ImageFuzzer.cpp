// JPEG and PNG decoding (stb_image behind the program's own JPEG segment check) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velm::DecodedImage image = velm::decodeImage(std::span<const std::uint8_t>(data, size));
    if (!image.pixels.empty() &&
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        __builtin_trap();
    }
    return 0;
}
