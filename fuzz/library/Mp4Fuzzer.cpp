// The MP4 box walks, item list, item values and movie header on an arbitrary moov payload.
#include <cstddef>
#include <cstdint>

#include "library/Mp4Tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velm::ByteSpan moov(data, size);
    velm::TrackTags tags;
    tags.duration = velm::mp4::mvhdDuration(moov, 0.0);
    velm::mp4::applyItems(velm::mp4Ilst(moov), tags);
    velm::mp4::applyItems(moov, tags);
    velm::mp4Data(moov);
    velm::mp4Text(moov);
    return 0;
}
