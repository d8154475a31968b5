/*
 * Finds the top-level moov box by hopping from header to header through the file, loads its
 * payload, and then descends through udta, meta and ilst to the items and their data boxes. After
 * loading, the steps work on spans into that one buffer, which must outlive them. Damaged
 * structure ends a walk quietly, and tags applied before that point stay.
 */
#include "library/Mp4Tags.h"

#include "core/Text.h"
#include "library/TagReader.h"

namespace velm {

namespace {

using namespace tagbytes;

constexpr int kMaxTopLevelBoxes = 64;
constexpr std::size_t kDataPrefix = 8;  // type indicator and locale
constexpr std::size_t kFullBoxPrefix = 4;

void setYearFrom(std::string& year, std::string_view text) {
    year = firstFour(text);
}

std::string freeformKey(ByteSpan item) {
    std::string key;
    mp4::walkBoxes(item, [&](const mp4::Box& box) {
        if (box.type == "name" && box.payload.size() > kFullBoxPrefix) {
            // The first four payload bytes are version and flags, not text. Upper-casing makes the
            // key independent of the spelling in the file; without a usable name box it stays
            // empty.
            key = upperAscii(asText(box.payload.subspan(kFullBoxPrefix)));
        }
        return true;
    });
    return key;
}

void applyNumberItem(ByteSpan value, std::int32_t& number, std::int32_t& total) {
    // The number sits in bytes 2 and 3, the total in bytes 4 and 5: 00 00 00 03 00 0C means 3 of
    // 12. A shorter value leaves both fields untouched.
    if (value.size() < 6) return;
    number = std::int32_t(be16(value, 2));
    total = std::int32_t(be16(value, 4));
}

void applyItem(const mp4::Box& item, TrackTags& tags) {
    std::string_view type = item.type;
    // Where a literal is split after the hex escape, the split keeps a following hex digit, such
    // as the a of alb, from being read as part of the escape.
    if (type == "\xA9nam") tags.title = mp4Text(item.payload);
    else if (type == "\xA9" "ART") tags.artist = mp4Text(item.payload);
    else if (type == "aART") tags.albumArtist = mp4Text(item.payload);
    else if (type == "\xA9" "alb") tags.album = mp4Text(item.payload);
    else if (type == "\xA9" "day") setYearFrom(tags.year, mp4Text(item.payload));
    else if (type == "\xA9" "gen") tags.genre = normalizeGenre(mp4Text(item.payload));
    else if (type == "gnre") {
        ByteSpan value = mp4Data(item.payload);
        // The numeric genre only fills a gap, so a non-empty text genre wins whichever item comes
        // first.
        if (!tags.genre.empty() || value.size() < 2) return;
        // Stored numbers start at 1: 1 selects kGenres[0], while 0 gives index -1 and an empty
        // genre.
        std::int64_t index = std::int64_t(be16(value, 0)) - 1;
        tags.genre = index >= 0 && index < std::int64_t(kGenreCount) ? std::string(kGenres[index]) : std::string();
    } else if (type == "trkn") applyNumberItem(mp4Data(item.payload), tags.track, tags.trackTotal);
    else if (type == "disk") applyNumberItem(mp4Data(item.payload), tags.disc, tags.discTotal);
    // An empty item after a picture does not hide it.
    else if (type == "covr") tags.hasCover = tags.hasCover || !mp4Data(item.payload).empty();
    else if (type == "----") applyGain(freeformKey(item.payload), mp4Text(item.payload), tags);
}

}  // namespace

mp4::BoxHeader mp4::boxHeader(ByteSpan head) {
    // A headerSize of 0 tells the callers that no header could be read, and they stop there.
    if (head.size() < 8) return {};
    std::uint64_t size = be32(head, 0);
    // Size 1 is a marker: the real size follows as 64 bits, which makes the header 16 bytes long.
    // Size 0 is passed on, and the callers replace it with the bytes that remain.
    if (size == 1) {
        if (head.size() < 16) return {};
        return {16, be64(head, 8)};
    }
    return {8, size};
}

void mp4::applyItems(ByteSpan ilst, TrackTags& tags) {
    walkBoxes(ilst, [&](const Box& item) {
        applyItem(item, tags);
        return true;
    });
}

double mp4::mvhdDuration(ByteSpan moov, double fallback) {
    double duration = fallback;
    walkBoxes(moov, [&](const Box& box) {
        ByteSpan p = box.payload;
        if (box.type != "mvhd" || p.size() < 20) return true;
        // Version 1 stores 64-bit times, which moves the timescale to byte 20 and the length to
        // bytes 24 to 31, hence the 32 bytes.
        bool wide = p[0] == 1 && p.size() >= 32;
        std::uint32_t timescale = wide ? be32(p, 20) : be32(p, 12);
        std::uint64_t length = wide ? be64(p, 24) : be32(p, 16);
        // A length of 90000 at timescale 600 gives 150 seconds. A zero timescale keeps the value
        // so far instead of dividing by it.
        if (timescale != 0) duration = double(length) / timescale;
        return true;
    });
    return duration;
}

bool mp4::isMp4(std::ifstream& in) {
    ReadBytes head = readRange(in, 0, 12);
    return head.size() >= 12 && startsWith(head, 4, "ftyp");
}

std::optional<mp4::MoovPlace> mp4::findMoov(std::ifstream& in) {
    if (!isMp4(in)) return std::nullopt;
    // A failure flag left by the read before would make tellg return -1.
    in.clear();
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    // Covers a failed tellg and also keeps fileSize - 8 in the loop from wrapping around.
    if (end < 8) return std::nullopt;
    std::uint64_t fileSize = std::uint64_t(end);
    std::uint64_t pos = 0;
    for (int i = 0; i < kMaxTopLevelBoxes; ++i) {
        if (pos > fileSize - 8) return std::nullopt;
        ReadBytes header = readRange(in, std::int64_t(pos), 16);
        if (header.size() < 8) return std::nullopt;
        BoxHeader box = boxHeader(header);
        if (box.headerSize == 0) return std::nullopt;
        std::uint64_t size = box.size == 0 ? fileSize - pos : box.size;
        // Besides rejecting damage, this guarantees that pos moves on by at least 8 bytes each
        // round.
        if (size < box.headerSize) return std::nullopt;
        if (startsWith(header, 4, "moov")) return MoovPlace{pos + box.headerSize, size - box.headerSize};
        // Compared by subtraction, because pos + size could overflow with a huge 64-bit size.
        if (size > fileSize - pos) return std::nullopt;
        pos += size;
    }
    return std::nullopt;
}

ReadBytes readMp4Moov(std::ifstream& in, std::uint64_t limit) {
    auto moov = mp4::findMoov(in);
    // The declared size is checked before reading, so an oversized moov is never loaded.
    if (!moov || moov->size > limit) return {};
    return readRange(in, std::int64_t(moov->offset), moov->size);
}

ByteSpan mp4Ilst(ByteSpan moov) {
    ByteSpan ilst;
    mp4::walkBoxes(moov, [&](const mp4::Box& udta) {
        if (udta.type != "udta") return true;
        mp4::walkBoxes(udta.payload, [&](const mp4::Box& meta) {
            // meta carries four bytes of version and flags before its children; without skipping
            // them the walk would take them for a box size.
            if (meta.type != "meta" || meta.payload.size() <= kFullBoxPrefix) return true;
            mp4::walkBoxes(meta.payload.subspan(kFullBoxPrefix), [&](const mp4::Box& box) {
                if (box.type == "ilst") ilst = box.payload;
                return true;
            });
            return true;
        });
        return true;
    });
    return ilst;
}

ByteSpan mp4Data(ByteSpan item) {
    std::optional<ByteSpan> first;
    std::optional<ByteSpan> filled;
    mp4::walkBoxes(item, [&](const mp4::Box& box) {
        if (box.type != "data" || box.payload.size() < kDataPrefix) return true;
        ByteSpan value = box.payload.subspan(kDataPrefix);
        if (!first) first = value;
        // The first data box with content ends the search, so an empty one before it does not hide
        // it.
        if (!value.empty()) {
            filled = value;
            return false;
        }
        return true;
    });
    if (filled) return *filled;
    return first.value_or(ByteSpan{});
}

std::string mp4Text(ByteSpan item) {
    return std::string(text::trim(text::ensureUtf8(asText(mp4Data(item)))));
}

}  // namespace velm
