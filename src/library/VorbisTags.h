// FLAC metadata blocks, Ogg pages and packets, Vorbis comments (Vorbis and Opus headers) and the
// pictures they carry; also the Vorbis comment builder of the tag writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

namespace velm {

// One FLAC metadata block as the tag writer keeps it: the block type and the body without header.
struct FlacBlock {
    int type = 0;
    Bytes data;
};

namespace flac {
inline constexpr int kStreamInfo = 0;
inline constexpr int kVorbisComment = 4;
inline constexpr int kPicture = 6;
inline constexpr std::uint8_t kLastBlock = 0x80;
inline constexpr std::size_t kBlockHeaderSize = 4;

// Duration from a STREAMINFO body of at least 18 bytes; 0 when the rate is 0.
double streamInfoDuration(ByteSpan body);
}  // namespace flac

namespace ogg {
inline constexpr std::size_t kPageHeaderSize = 27;

// Where the bytes of one packet lie in the walked source, piece by piece.
struct Piece {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
using PacketPieces = std::vector<Piece>;

struct Walk {
    std::vector<PacketPieces> packets;  // complete packets of the first logical stream, in order
    std::optional<std::uint32_t> serial;
};

// Walks Ogg pages through `read(offset, length)` (which returns up to `length` bytes, fewer at the end)
// over a source of `size` bytes, collecting at most `maxPackets` complete packets.
template <typename Read>
Walk walkPages(Read&& read, std::uint64_t size, std::size_t maxPackets);

// Duration from the last page of the stream in the file's tail; 0 when none qualifies.
double tailDuration(ByteSpan tail, std::uint32_t serial, std::uint64_t preSkip, std::uint32_t rate);
}  // namespace ogg

// The first two complete packets of the first logical stream of an Ogg file's start.
std::vector<Bytes> oggPackets(ByteSpan bytes, std::uint32_t* serial = nullptr);

// Applies the comments of a Vorbis comment body; the first METADATA_BLOCK_PICTURE value (Base64 as it
// stands) goes to `picture` when asked for.
void parseVorbisComment(ByteSpan body, TrackTags& tags, std::string* picture = nullptr);

TrackTags parseFlacComments(ByteSpan head);
Bytes parseFlacPicture(ByteSpan head);
std::optional<std::pair<std::uint32_t, Bytes>> parsePictureBlock(ByteSpan body);

// New comment body: the old vendor and the comments it does not manage, then the tags.
Bytes buildVorbisComment(const Bytes& oldBody, const TrackTags& tags);

void putBe24(Bytes& out, std::uint32_t value);
void putBe32(Bytes& out, std::uint32_t value);

template <typename Read>
ogg::Walk ogg::walkPages(Read&& read, std::uint64_t size, std::size_t maxPackets) {
    constexpr std::uint64_t kMaxPages = 1u << 20;  // ends walks over long runs of tiny pages
    Walk walk;
    PacketPieces current;
    std::optional<std::uint32_t> serial;
    std::uint64_t pos = 0;
    for (std::uint64_t page = 0; page < kMaxPages && walk.packets.size() < maxPackets; ++page) {
        ByteSpan header = read(pos, kPageHeaderSize);
        if (header.size() < kPageHeaderSize || !tagbytes::startsWith(header, 0, "OggS")) break;
        std::uint32_t pageSerial = tagbytes::le32(header, 14);
        std::uint64_t segments = header[26];
        Bytes lacing;
        {
            ByteSpan table = read(pos + kPageHeaderSize, segments);
            if (table.size() < segments) break;
            lacing.assign(table.begin(), table.end());
        }
        if (!serial) serial = pageSerial;
        std::uint64_t body = pos + kPageHeaderSize + segments;
        std::uint64_t bodyLength = 0;
        for (std::uint8_t l : lacing) bodyLength += l;
        if (body > size || bodyLength > size - body) return {std::move(walk.packets), std::nullopt};
        pos = body + bodyLength;
        if (pageSerial != *serial) continue;
        for (std::uint8_t l : lacing) {
            if (l > 0 && !current.empty() && current.back().offset + current.back().length == body) {
                current.back().length += l;
            } else if (l > 0) {
                current.push_back({body, l});
            }
            body += l;
            if (l == 255) continue;
            walk.packets.push_back(std::move(current));
            current.clear();
            if (walk.packets.size() >= maxPackets) break;
        }
    }
    walk.serial = serial;
    return walk;
}

}  // namespace velm
