// ID3v2 (versions 2.2 to 2.4) and ID3v1 tag reading, the picture of an ID3v2 tag, and the builder of
// complete ID3v2.4 tags that keeps the frames of the old tag it does not manage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

namespace velm {

// The bytes hold the tag from "ID3" on; all-empty tags when they do not.
TrackTags parseId3v2(ByteSpan tag);

// The 128 tail bytes, beginning with "TAG".
TrackTags parseId3v1(ByteSpan tail);

// The front cover, else the first picture of the tag; empty when there is none.
Bytes parseId3v2Picture(ByteSpan tag);

// A whole ID3v2.4 tag: the old frames it does not manage, new text frames, and the cover when one is
// given (an empty cover removes every picture; no cover keeps the old pictures).
Bytes buildId3v24(ByteSpan oldTag, const TrackTags& tags, const std::optional<Bytes>& cover);

namespace id3 {

inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kTailSize = 128;
inline constexpr std::size_t kHeadSize = 14;  // header and the length of an extended header

// Four 7-bit bytes, most significant first.
std::uint32_t syncsafe(ByteSpan s, std::uint64_t at);
void putSyncsafe(Bytes& out, std::uint32_t value);
// The length of the ID3v2 tag whose header begins `head` (at least 10 bytes), with its footer:
// where the audio after it starts. 0 when `head` holds no tag header.
std::uint64_t tagLength(ByteSpan head);

// A text frame (encoding byte first) as trimmed UTF-8; only its first value.
std::string decodeTextFrame(ByteSpan frame);

// Walks the frames of an ID3v2 tag; `visit` gets the id (3 or 4 characters), the whole frame header
// and the frame data as stored (see frameContent). Returning false from `visit` ends the walk. A
// version 2.2 or 2.3 tag unsynchronised as a whole is walked resynchronised, since its frame sizes
// count the resynchronised bytes; the spans then point into a copy that lives during the walk only.
struct Id3Frame {
    std::string_view id;
    ByteSpan header;
    ByteSpan data;
    int version = 0;                 // the tag's major version byte
    bool tagUnsynchronised = false;  // header flag; in version 2.4 it applies to every frame
};
template <typename Visit>
void walkFrames(ByteSpan tag, Visit&& visit);

// True for a version 2.2 or 2.3 tag with the unsynchronisation flag in its header.
bool unsynchronisedAsAWhole(ByteSpan tag);
// The tag with its body resynchronised (each 0xFF 0x00 becomes 0xFF) and the header's flag cleared.
Bytes resynchronisedTag(ByteSpan tag);
// The bytes with each 0xFF 0x00 pair turned back into 0xFF.
Bytes resynchronise(ByteSpan bytes);

// The frame's content with the additions its format flags announce taken off (grouping byte,
// data-length indicator) and per-frame unsynchronisation undone; nullopt for a compressed or
// encrypted frame, which cannot be read here. `scratch` holds resynchronised bytes.
std::optional<ByteSpan> frameContent(const Id3Frame& frame, Bytes& scratch);

// Where the frames begin and how long the body is, after the extended header.
struct FrameArea {
    int version = 0;        // the major version byte
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // exclusive, inside the span
};
std::optional<FrameArea> frameArea(ByteSpan tag);
// The same from the first 14 bytes (or fewer) of a tag of which `available` bytes exist.
std::optional<FrameArea> frameArea(ByteSpan head, std::uint64_t available);

// Frame header size (6 for version 2, else 10) and the frame size it holds.
std::size_t frameHeaderSize(int version);
std::uint64_t frameSize(ByteSpan header, int version);

void putFrame(Bytes& out, std::string_view id, ByteSpan data, std::uint8_t flag1 = 0, std::uint8_t flag2 = 0);
void putText(Bytes& out, std::string_view id, std::string_view text);
void putPicture(Bytes& out, ByteSpan image);
std::string numberPair(std::int32_t n, std::int32_t m);

template <typename Visit>
void walkFrames(ByteSpan tag, Visit&& visit) {
    Bytes resynchronised;
    bool unsynchronised = tag.size() >= kHeaderSize && (tag[5] & 0x80);
    if (unsynchronisedAsAWhole(tag)) {
        resynchronised = resynchronisedTag(tag);
        tag = resynchronised;
    }
    auto area = frameArea(tag);
    if (!area) return;
    std::size_t headerSize = frameHeaderSize(area->version);
    std::uint64_t pos = area->begin;
    while (area->end - pos >= headerSize) {
        ByteSpan header = tag.subspan(pos, headerSize);
        if (header[0] == 0) return;
        std::uint64_t size = frameSize(header, area->version);
        if (size > area->end - pos - headerSize) return;
        std::size_t idLength = area->version == 2 ? 3 : 4;
        Id3Frame frame{tagbytes::asText(header.first(idLength)), header, tag.subspan(pos + headerSize, size),
                       area->version, unsynchronised};
        if (!visit(frame)) return;
        pos += headerSize + size;
    }
}

}  // namespace id3
}  // namespace velm
