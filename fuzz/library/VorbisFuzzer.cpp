// FLAC block walks, Ogg packets, Vorbis comments, picture blocks and the comment builder on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/CoverImage.h"
#include "library/VorbisTags.h"

// Feeds the same bytes to each reader in turn and hands on what one yields to the next: the
// serial, the tags, the picture text. Results go unchecked, so only a crash or a sanitizer report
// counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velm::ByteSpan input(data, size);
    velm::parseFlacComments(input);
    velm::parseFlacPicture(input);
    velm::parsePictureBlock(input);
    std::uint32_t serial = 0;
    for (const auto& packet : velm::oggPackets(input, &serial)) {
        // The 7 bytes skipped are a Vorbis header's type byte and "vorbis"; subspan(7) on a
        // shorter packet would be undefined.
        if (packet.size() > 7) {
            velm::TrackTags tags;
            velm::parseVorbisComment(velm::ByteSpan(packet).subspan(7), tags);
        }
    }
    velm::TrackTags tags;
    std::string picture;
    velm::parseVorbisComment(input, tags, &picture);
    velm::parsePictureBlock(velm::decodeBase64(picture));
    velm::ogg::tailDuration(input, serial, 312, 48000);
    velm::Bytes rebuilt = velm::buildVorbisComment(velm::Bytes(input.begin(), input.end()), tags);
    velm::TrackTags again;
    velm::parseVorbisComment(rebuilt, again);
    return 0;
}
