/*
 * Reads tags, pictures and durations out of FLAC and Ogg bytes and builds new Vorbis comment
 * bodies. FLAC heads go through walkBlocks, which hands each block to a visitor; comment bodies go
 * through walkComments, both when they are read into a TrackTags record and when an old body is
 * merged with new tags. Lengths found in the bytes are checked against what is left before they
 * are used, and a walk that meets a bad length ends early, with the results gathered so far still
 * standing.
 */
#include "library/VorbisTags.h"

#include <cstring>
#include <optional>

#include "core/Text.h"

namespace velm {

namespace {

using namespace tagbytes;

// Reaches to the end of byte 17, the last byte of the sample count.
constexpr std::size_t kStreamInfoMin = 18;
constexpr std::size_t kPictureFixed = 32;
constexpr std::uint32_t kFrontCover = 3;
// In Ogg, a granule position of all ones marks a page on which no packet ends, so it tells no
// time.
constexpr std::uint64_t kNoGranule = ~std::uint64_t(0);
constexpr std::string_view kPictureKey = "METADATA_BLOCK_PICTURE";
constexpr std::string_view kVendor = "Velmoria";

// Old comments with these keys are dropped on writing and replaced from the record. Each spelling
// that applyComment reads into a text or number field must be here, in upper case, or the old
// comment would survive beside the new one. Gain and picture keys are absent, so those comments
// are kept.
constexpr std::string_view kManagedKeys[] = {
    "DATE",       "YEAR",       "TITLE",       "ALBUM",       "GENRE",       "ARTIST",      "DISCTOTAL",
    "TRACKTOTAL", "DISCNUMBER", "TOTALDISCS",  "ALBUMARTIST", "TRACKNUMBER", "TOTALTRACKS", "ALBUM ARTIST"};

// Walks the comments of a body; `visit` gets each comment's bytes. False when the header does not fit.
template <typename Visit>
bool walkComments(ByteSpan body, Visit&& visit) {
    if (body.size() < 8) return false;
    std::uint64_t vendorLength = le32(body, 0);
    // Leaves room for both 4-byte fields, so the count read next lies inside the body and `pos`
    // starts at or before its end.
    if (vendorLength > body.size() - 8) return false;
    std::uint64_t count = le32(body, 4 + vendorLength);
    std::uint64_t pos = 8 + vendorLength;
    // The stored count is only an upper limit: when the bytes run out first, the walk stops and
    // still returns true.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body.size() - pos < 4) break;
        std::uint64_t length = le32(body, pos);
        pos += 4;
        if (length > body.size() - pos) break;
        visit(asText(body.subspan(pos, length)));
        pos += length;
    }
    return true;
}

bool isManagedKey(std::string_view upperKey) {
    for (auto key : kManagedKeys) {
        if (upperKey == key) return true;
    }
    return false;
}

void applyComment(std::string_view key, std::string_view rawValue, TrackTags& tags) {
    std::string value = text::ensureUtf8(rawValue);
    if (key == "TITLE") tags.title = value;
    else if (key == "ARTIST") tags.artist = value;
    else if (key == "ALBUM") tags.album = value;
    else if (key == "ALBUMARTIST" || key == "ALBUM ARTIST") tags.albumArtist = value;
    else if (key == "DATE" || key == "YEAR") {
        // The first year that is not empty wins, whether from DATE or YEAR, while for the other
        // text fields the last comment wins.
        if (tags.year.empty()) tags.year = firstFour(value);
    } else if (key == "GENRE") tags.genre = normalizeGenre(value);
    else if (key == "TRACKNUMBER") parseNumberPair(value, tags.track, tags.trackTotal);
    else if (key == "TRACKTOTAL" || key == "TOTALTRACKS") parseNumberPair(value, tags.trackTotal, tags.trackTotal);
    else if (key == "DISCNUMBER") parseNumberPair(value, tags.disc, tags.discTotal);
    else if (key == "DISCTOTAL" || key == "TOTALDISCS") parseNumberPair(value, tags.discTotal, tags.discTotal);
    else applyGain(key, value, tags);
}

void putString(Bytes& out, std::string_view text) {
    putLe32(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Walks FLAC blocks; `visit` gets type and body of each block that lies wholly inside the bytes.
template <typename Visit>
void walkBlocks(ByteSpan head, Visit&& visit) {
    if (!startsWith(head, 0, "fLaC")) return;
    std::uint64_t pos = 4;
    while (head.size() - pos >= flac::kBlockHeaderSize) {
        std::uint8_t first = head[pos];
        std::uint64_t length = be24(head, pos + 1);
        pos += flac::kBlockHeaderSize;
        // A block cut off by the end of the bytes is not visited, and nothing after it can be
        // located.
        if (length > head.size() - pos) return;
        if (!visit(first & 0x7F, head.subspan(pos, length))) return;
        pos += length;
        if (first & flac::kLastBlock) return;
    }
}

}  // namespace

double flac::streamInfoDuration(ByteSpan body) {
    if (body.size() < kStreamInfoMin) return 0.0;
    // The rate has 20 bits: bytes 10 and 11 and the upper half of byte 12. For 44100 (0x0AC44)
    // these are 0x0A, 0xC4 and 0x4. The lower half of byte 13 tops the 36-bit sample count.
    std::uint32_t rate = std::uint32_t(body[10]) << 12 | std::uint32_t(body[11]) << 4 | body[12] >> 4;
    std::uint64_t samples = std::uint64_t(body[13] & 0x0F) << 32 | be32(body, 14);
    return rate == 0 ? 0.0 : double(samples) / rate;
}

double ogg::tailDuration(ByteSpan tail, std::uint32_t serial, std::uint64_t preSkip, std::uint32_t rate) {
    if (tail.size() < kPageHeaderSize) return 0.0;
    // Searched backwards block by block; memchr finds the candidates inside a block, whose last
    // qualifying page is the one a byte-by-byte search backwards would meet first.
    constexpr std::uint64_t kBlock = 4096;
    const std::uint8_t* begin = tail.data();
    // `end` is one past the last start to try, beginning where a whole page header still fits.
    // Only the start must lie in the block; the header may reach past its border, so pages across
    // a border are found too.
    for (std::uint64_t end = tail.size() - kPageHeaderSize + 1; end > 0;) {
        std::uint64_t from = end > kBlock ? end - kBlock : 0;
        std::optional<std::uint64_t> granule;
        for (std::uint64_t i = from; i < end; ++i) {
            const void* hit = std::memchr(begin + i, 'O', end - i);
            if (hit == nullptr) break;
            i = std::uint64_t(static_cast<const std::uint8_t*>(hit) - begin);
            if (startsWith(tail, i, "OggS") && le32(tail, i + 14) == serial && le64(tail, i + 6) != kNoGranule) {
                granule = le64(tail, i + 6);
            }
        }
        // With a granule of 480312, a pre-skip of 312 and a rate of 48000 this gives 10 seconds.
        // The comparison also keeps the unsigned subtraction from wrapping.
        if (granule) return rate == 0 || *granule <= preSkip ? 0.0 : double(*granule - preSkip) / rate;
        end = from;
    }
    return 0.0;
}

std::vector<Bytes> oggPackets(ByteSpan bytes, std::uint32_t* serial) {
    auto read = [&](std::uint64_t offset, std::uint64_t length) { return slice(bytes, offset, length); };
    ogg::Walk walk = ogg::walkPages(read, bytes.size(), 2);
    // When no serial was found, the caller's variable keeps its value.
    if (serial && walk.serial) *serial = *walk.serial;
    std::vector<Bytes> packets;
    // A packet can be spread over several pages; its pieces are joined in order into one run of
    // bytes.
    for (const auto& pieces : walk.packets) {
        Bytes packet;
        for (const auto& piece : pieces) {
            ByteSpan part = bytes.subspan(piece.offset, piece.length);
            packet.insert(packet.end(), part.begin(), part.end());
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

void parseVorbisComment(ByteSpan body, TrackTags& tags, std::string* picture) {
    walkComments(body, [&](std::string_view comment) {
        std::size_t equals = comment.find('=');
        if (equals == std::string_view::npos) return;
        std::string key = upperAscii(comment.substr(0, equals));
        std::string_view value = comment.substr(equals + 1);
        if (key == kPictureKey) {
            tags.hasCover = true;
            // The first picture value that is not empty is handed out, still as the text in the
            // comment.
            if (picture && picture->empty()) *picture = std::string(value);
            return;
        }
        applyComment(key, value, tags);
    });
}

TrackTags parseFlacComments(ByteSpan head) {
    TrackTags tags;
    walkBlocks(head, [&](int type, ByteSpan body) {
        if (type == flac::kStreamInfo && body.size() >= kStreamInfoMin) tags.duration = flac::streamInfoDuration(body);
        else if (type == flac::kVorbisComment) parseVorbisComment(body, tags);
        else if (type == flac::kPicture) tags.hasCover = true;
        return true;
    });
    return tags;
}

// The first front cover ends the walk; failing that, the first readable picture of another type is
// returned, or empty bytes when there is none.
Bytes parseFlacPicture(ByteSpan head) {
    std::optional<Bytes> other;
    std::optional<Bytes> front;
    walkBlocks(head, [&](int type, ByteSpan body) {
        if (type != flac::kPicture) return true;
        auto picture = parsePictureBlock(body);
        if (!picture) return true;
        if (picture->first == kFrontCover) {
            front = std::move(picture->second);
            return false;
        }
        if (!other) other = std::move(picture->second);
        return true;
    });
    if (front) return std::move(*front);
    return other ? std::move(*other) : Bytes{};
}

std::optional<std::pair<std::uint32_t, Bytes>> parsePictureBlock(ByteSpan body) {
    if (body.size() < kPictureFixed) return std::nullopt;
    std::uint64_t mime = be32(body, 4);
    if (mime + 12 > body.size()) return std::nullopt;
    std::uint64_t description = be32(body, 8 + mime);
    // `fixed` is where the picture data starts. With a 10-byte MIME type and no description it is
    // 42, and the data length sits at 38. The sums are 64-bit, so huge lengths fail the checks
    // instead of wrapping.
    std::uint64_t fixed = kPictureFixed + mime + description;
    if (fixed > body.size()) return std::nullopt;
    std::uint64_t length = be32(body, fixed - 4);
    if (length > body.size() - fixed) return std::nullopt;
    ByteSpan data = body.subspan(fixed, length);
    return std::make_pair(be32(body, 0), Bytes(data.begin(), data.end()));
}

// Foreign comments come first in their old order, then the fields of the record. An empty text or
// a number below 1 writes no comment, which removes the field from the file. The kept comments are
// views into `oldBody`, so it must stay unchanged until they are copied out.
Bytes buildVorbisComment(const Bytes& oldBody, const TrackTags& tags) {
    std::string_view vendor = kVendor;
    // The old vendor is kept whenever its string fits, even when no comment count follows it.
    if (oldBody.size() >= 8 && le32(oldBody, 0) <= oldBody.size() - 4) {
        vendor = asText(ByteSpan(oldBody).subspan(4, le32(oldBody, 0)));
    }
    std::vector<std::string_view> kept;
    walkComments(oldBody, [&](std::string_view comment) {
        std::size_t equals = comment.find('=');
        if (comment.empty() || equals == std::string_view::npos) return;
        if (isManagedKey(upperAscii(comment.substr(0, equals)))) return;
        kept.push_back(comment);
    });
    std::vector<std::string> added;
    auto add = [&](std::string_view key, const std::string& value) {
        if (!value.empty()) added.push_back(std::string(key) + "=" + value);
    };
    auto number = [](std::int32_t n) { return n < 1 ? std::string() : std::to_string(n); };
    add("TITLE", tags.title);
    add("ARTIST", tags.artist);
    add("ALBUM", tags.album);
    add("ALBUMARTIST", tags.albumArtist);
    add("DATE", tags.year);
    add("GENRE", tags.genre);
    add("TRACKNUMBER", number(tags.track));
    add("TRACKTOTAL", number(tags.trackTotal));
    add("DISCNUMBER", number(tags.disc));
    add("DISCTOTAL", number(tags.discTotal));

    Bytes out;
    putString(out, vendor);
    putLe32(out, kept.size() + added.size());
    for (auto comment : kept) putString(out, comment);
    for (const auto& comment : added) putString(out, comment);
    return out;
}

// Only the low 24 bits are written, so a larger value silently loses its top byte.
void putBe24(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void putBe32(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 24));
    putBe24(out, value);
}

}  // namespace velm
