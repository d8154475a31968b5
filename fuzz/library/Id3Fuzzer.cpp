// ID3v2 and ID3v1 readers, the picture finder and the ID3v2.4 builder on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "library/Id3Tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velm::ByteSpan input(data, size);
    velm::TrackTags tags = velm::parseId3v2(input);
    velm::parseId3v2Picture(input);
    if (size >= velm::id3::kTailSize) velm::parseId3v1(input.last(velm::id3::kTailSize));
    velm::Bytes rebuilt = velm::buildId3v24(input, tags, std::nullopt);
    velm::parseId3v2(rebuilt);
    velm::buildId3v24(input, tags, velm::Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0});
    return 0;
}
