// What the format decoders of the rendering core (JPEG, PNG) hand back to decodeImage, and the size
// rule they share. Private to the picture decoding.
#pragma once

#include "render/BoxScaler.h"
#include "render/Image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velm {

struct PictureDecode {
    DecodedImage image;       // empty on failure
    std::string failure;      // why the image is empty
    std::size_t needed = 0;   // refused for memory: the bytes the smallest decoding would hold
};

// One decoding's request and what it builds on the way. A format decoder keeps it outside the function
// that calls setjmp, so that it is intact after its library jumps back from an error.
struct PictureWork {
    PictureWork(std::span<const std::uint8_t> input, int side, std::size_t bytesAllowed)
        : bytes(input), maxSide(side), budget(bytesAllowed) {}

    std::span<const std::uint8_t> bytes;
    int maxSide = 0;           // of the result; 0 for any
    std::size_t budget = 0;    // bytes the decoding may hold
    std::optional<BoxScaler> scaler;
    std::vector<std::uint8_t> row;  // one decoded row, RGBA
    PictureDecode result;
};

// The refusal text of a picture too large to be decoded at all.
inline constexpr const char* kPictureTooLarge = "Bild zu groß";
// The text of a decoding that found no memory for its buffers.
inline constexpr const char* kPictureOutOfMemory = "zu wenig Speicher";

// A picture of this size may be decoded (from its header): no side beyond kMaxImageSide, no more than
// kMaxImagePixels pixels.
inline bool decodableSize(long width, long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<std::size_t>(width) * static_cast<std::size_t>(height) <= kMaxImagePixels;
}

}  // namespace velm
