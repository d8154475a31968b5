// MP4 and M4A metadata: the top-level moov box, the iTunes-style item list and its values, and the
// mapping of the items onto the tag record.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

namespace velm {

namespace mp4 {
inline constexpr std::uint64_t kTagMoovLimit = 32ull << 20;
inline constexpr std::uint64_t kCoverMoovLimit = 16ull << 20;

struct Box {
    std::string_view type;
    ByteSpan payload;
};

// Walks the boxes of a container; `visit` returns false to stop early.
template <typename Visit>
void walkBoxes(ByteSpan container, Visit&& visit);

// Header size (8 or 16) and box size of the box at `at`; nullopt when it ends the walk.
struct BoxHeader {
    std::uint64_t headerSize = 0;
    std::uint64_t size = 0;  // 0 when the box runs to the end of its container
};
BoxHeader boxHeader(ByteSpan head);

// Applies the items of an item list payload to the tags.
void applyItems(ByteSpan ilst, TrackTags& tags);

// Duration of the last mvhd box among the moov children; `fallback` when none qualifies.
double mvhdDuration(ByteSpan moov, double fallback);

// True when the file begins like an MP4 file ("ftyp" at offset 4).
bool isMp4(std::ifstream& in);

// Where the payload of the top-level moov box lies in the file; nullopt when the file is not MP4 or
// moov is not found.
struct MoovPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::optional<MoovPlace> findMoov(std::ifstream& in);
}  // namespace mp4

// The payload of the top-level moov box; empty when the file is not MP4, or moov is missing or too big.
ReadBytes readMp4Moov(std::ifstream& in, std::uint64_t limit);
ByteSpan mp4Ilst(ByteSpan moov);
ByteSpan mp4Data(ByteSpan item);
std::string mp4Text(ByteSpan item);

template <typename Visit>
void mp4::walkBoxes(ByteSpan container, Visit&& visit) {
    std::uint64_t pos = 0;
    while (container.size() - pos >= 8) {
        ByteSpan rest = container.subspan(pos);
        BoxHeader header = boxHeader(rest);
        std::uint64_t size = header.size == 0 ? rest.size() : header.size;
        if (header.headerSize == 0 || size < header.headerSize || size > rest.size()) return;
        Box box{tagbytes::asText(rest.subspan(4, 4)), rest.subspan(header.headerSize, size - header.headerSize)};
        if (!visit(box)) return;
        pos += size;
    }
}

}  // namespace velm
