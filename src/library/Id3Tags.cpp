/*
 * Reads ID3v1 and ID3v2 tags into TrackTags, extracts a cover picture and builds new version 2.4
 * tags. The ID3v2 readers receive frames from id3::walkFrames and pass the bodies they need
 * through frameContent, which strips extra fields and undoes unsynchronisation before text or
 * pictures are decoded. buildId3v24 first carries over what it keeps of the old tag, then appends
 * the frames made from TrackTags, and adds the header last because that needs the body size. Spans
 * handed around on the way point into the tag or a caller's scratch buffer, so that storage has to
 * outlive them.
 */
#include "library/Id3Tags.h"

#include "core/Text.h"

namespace velm {

namespace {

using namespace tagbytes;

constexpr std::uint8_t kFlagUnsynchronised = 0x80;
constexpr std::uint8_t kFlagExtendedHeader = 0x40;
constexpr std::uint8_t kV23FlagsCompressedOrEncrypted = 63;  // second flag byte above this
// Format flags, the second flag byte of a frame header.
constexpr std::uint8_t kV23Compressed = 0x80;
constexpr std::uint8_t kV23Encrypted = 0x40;
constexpr std::uint8_t kV23Grouped = 0x20;
constexpr std::uint8_t kV24Grouped = 0x40;
constexpr std::uint8_t kV24Compressed = 0x08;
constexpr std::uint8_t kV24Encrypted = 0x04;
constexpr std::uint8_t kV24Unsynchronised = 0x02;
constexpr std::uint8_t kV24DataLength = 0x01;
constexpr std::uint8_t kFrontCover = 3;
constexpr std::uint8_t kEncodingLatin1 = 0;
constexpr std::uint8_t kEncodingUtf16 = 1;
constexpr std::uint8_t kEncodingUtf16Be = 2;
constexpr std::uint8_t kEncodingUtf8 = 3;

// Frames that copyOldFrames leaves out because the new tag takes their content from TrackTags.
// TYER, TDAT, TIME and TRDA are listed although none of them is written again: the year goes into
// TDRC, and an old date frame could contradict it.
constexpr std::string_view kManagedFrames[] = {"TIT2", "TPE1", "TALB", "TPE2", "TDRC", "TYER",
                                               "TDAT", "TIME", "TRDA", "TCON", "TRCK", "TPOS"};

bool isUtf16(std::uint8_t encoding) {
    return encoding == kEncodingUtf16 || encoding == kEncodingUtf16Be;
}

std::string decodeUtf16(ByteSpan s, bool bigEndian) {
    if (s.size() < 2) return {};
    // A byte order mark overrides the order passed in. Without one, decodeText has encoding 1 read
    // as little-endian and encoding 2 as big-endian.
    if (s[0] == 0xFE && s[1] == 0xFF) {
        bigEndian = true;
        s = s.subspan(2);
    } else if (s[0] == 0xFF && s[1] == 0xFE) {
        bigEndian = false;
        s = s.subspan(2);
    }
    std::string out;
    std::size_t units = s.size() / 2;
    auto unitAt = [&](std::size_t i) { return bigEndian ? be16(s, 2 * i) : le16(s, 2 * i); };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = unitAt(i);
        if (unit == 0) break;
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < units) {
            std::uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
                // extra increment skips the low half.
                text::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        text::appendUtf8(out, unit);  // a surrogate without its partner becomes U+FFFD
    }
    return out;
}

std::string untilZero(ByteSpan s) {
    std::string_view text = asText(s);
    // Without a zero byte, find returns npos and substr keeps the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

// Text of one encoding, trimmed; only the first value of a multi-value frame.
std::string decodeText(std::uint8_t encoding, ByteSpan s) {
    std::string out;
    if (encoding == kEncodingUtf16) {
        out = decodeUtf16(s, false);
    } else if (encoding == kEncodingUtf16Be) {
        out = decodeUtf16(s, true);
    } else if (encoding == kEncodingUtf8) {
        out = text::ensureUtf8(untilZero(s));
    } else {
        // Encoding bytes above 3 end up here too and are read as Latin-1.
        out = text::latin1ToUtf8(untilZero(s));
    }
    return std::string(text::trim(out));
}

// Offset of the terminator of a text that starts at `from`, and its length; nullopt when missing.
std::optional<std::uint64_t> terminatorAt(ByteSpan s, std::uint64_t from, std::uint8_t encoding) {
    if (!isUtf16(encoding)) {
        for (std::uint64_t i = from; i < s.size(); ++i) {
            if (s[i] == 0) return i;
        }
        return std::nullopt;
    }
    // Moves by whole code units from `from`, so the two zeros in 01 00 00 41 (U+0100 and "A",
    // big-endian) are not taken for a terminator. The size test comes first because size() - 2
    // would wrap on shorter input.
    for (std::uint64_t i = from; s.size() >= 2 && i <= s.size() - 2; i += 2) {
        if (s[i] == 0 && s[i + 1] == 0) return i;
    }
    return std::nullopt;
}

std::uint64_t terminatorLength(std::uint8_t encoding) {
    return isUtf16(encoding) ? 2 : 1;
}

void applyUserText(ByteSpan data, TrackTags& tags) {
    if (data.size() <= 1) return;
    std::uint8_t encoding = data[0];
    // The layout is encoding byte, key, terminator, value. In the Latin-1 bytes 00 'K' 00 'v' the
    // terminator is at 2, so the key is the one byte at 1 and the value starts at 3. Key and value
    // are decoded separately, as each UTF-16 part can carry its own byte order mark.
    auto end = terminatorAt(data, 1, encoding);
    if (!end) return;
    std::string key = upperAscii(decodeText(encoding, data.subspan(1, *end - 1)));
    std::string value = decodeText(encoding, data.subspan(*end + terminatorLength(encoding)));
    applyGain(key, value, tags);
}

void setYear(std::string& year, std::string_view text) {
    // The first frame that yields a year wins; one that yields nothing leaves the field open for a
    // later frame.
    if (year.empty()) year = firstFour(text);
}

void applyFrame(const id3::Id3Frame& frame, TrackTags& tags) {
    std::string_view id = frame.id;
    if (id == "APIC" || id == "PIC") {
        // Set from the frame id alone; the picture is neither unpacked nor checked here.
        tags.hasCover = true;
        return;
    }
    // Filtering before frameContent spares other frames, which can be large, a resynchronised
    // copy.
    if (id.empty() || id[0] != 'T') return;
    Bytes scratch;
    auto content = id3::frameContent(frame, scratch);
    if (!content) return;
    if (id == "TXXX" || id == "TXX") {
        applyUserText(*content, tags);
        return;
    }
    auto text = [&] { return id3::decodeTextFrame(*content); };
    // The text is decoded only in the branch that matches. A repeated frame overwrites the earlier
    // value, unlike the year.
    if (id == "TIT2" || id == "TT2") tags.title = text();
    else if (id == "TPE1" || id == "TP1") tags.artist = text();
    else if (id == "TALB" || id == "TAL") tags.album = text();
    else if (id == "TPE2" || id == "TP2") tags.albumArtist = text();
    else if (id == "TDRC" || id == "TYER" || id == "TYE") setYear(tags.year, text());
    else if (id == "TCON" || id == "TCO") tags.genre = normalizeGenre(text());
    else if (id == "TRCK" || id == "TRK") parseNumberPair(text(), tags.track, tags.trackTotal);
    else if (id == "TPOS" || id == "TPA") parseNumberPair(text(), tags.disc, tags.discTotal);
}

// The picture type and the data of one picture frame, when it is well formed.
// The span points into the frame or into `scratch`.
std::optional<std::pair<std::uint8_t, ByteSpan>> pictureOf(const id3::Id3Frame& frame, Bytes& scratch) {
    if (frame.id != "APIC" && frame.id != "PIC") return std::nullopt;
    auto content = id3::frameContent(frame, scratch);
    if (!content) return std::nullopt;
    ByteSpan d = *content;
    std::uint64_t typeAt = 0;
    if (frame.version == 2) {
        if (frame.id != "PIC" || d.size() <= 4) return std::nullopt;
        // Version 2 has a fixed three-byte image format after the encoding byte, so the type
        // position needs no search.
        typeAt = 4;
    } else {
        if (frame.id != "APIC" || d.size() < 4) return std::nullopt;
        // The MIME type is Latin-1 whatever the encoding byte says; that byte applies to the
        // description. With "image/png" the terminator is at 10 and the type at 11; an empty
        // Latin-1 description then ends at 12 and the image starts at 13.
        auto mimeEnd = terminatorAt(d, 1, kEncodingLatin1);
        if (!mimeEnd || *mimeEnd + 1 >= d.size()) return std::nullopt;
        typeAt = *mimeEnd + 1;
    }
    std::uint8_t encoding = d[0];
    auto descEnd = terminatorAt(d, typeAt + 1, encoding);
    if (!descEnd) return std::nullopt;
    std::uint64_t dataAt = *descEnd + terminatorLength(encoding);
    if (dataAt >= d.size()) return std::nullopt;
    return std::make_pair(d[typeAt], d.subspan(dataAt));
}

bool isManaged(std::string_view id) {
    for (auto managed : kManagedFrames) {
        if (id == managed) return true;
    }
    return false;
}

void copyOldFrames(ByteSpan oldTag, int version, bool coverGiven, Bytes& body) {
    id3::walkFrames(oldTag, [&](const id3::Id3Frame& frame) {
        // A cover that is given but empty counts as well: the old pictures go and buildId3v24 adds
        // none.
        if (coverGiven && frame.id == "APIC") return true;
        if (isManaged(frame.id)) return true;
        std::uint8_t flag1 = frame.header[8];
        std::uint8_t flag2 = frame.header[9];
        // Compressed or encrypted version 3 frames are dropped, because without their flags the
        // data would pass for plain content.
        if (version == 3 && flag2 > kV23FlagsCompressedOrEncrypted) return true;
        if (version == 3) flag1 = flag2 = 0;
        id3::putFrame(body, frame.id, frame.data, flag1, flag2);
        return true;
    });
}

}  // namespace

namespace id3 {

bool unsynchronisedAsAWhole(ByteSpan tag) {
    // Version 4 is excluded because its frames are resynchronised one by one in frameContent.
    return tag.size() >= kHeaderSize && startsWith(tag, 0, "ID3") && tag[3] <= 3 && (tag[5] & kFlagUnsynchronised);
}

Bytes resynchronise(ByteSpan bytes) {
    Bytes out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // Drops one zero after an FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00. An FF at
        // the very end stays.
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
    }
    return out;
}

Bytes resynchronisedTag(ByteSpan tag) {
    // The tag has to hold a full header, or the subtraction wraps. A declared size beyond the
    // bytes present is cut to them.
    std::uint64_t body = std::min<std::uint64_t>(tag.size() - kHeaderSize, syncsafe(tag, 6));
    Bytes out(tag.begin(), tag.begin() + kHeaderSize);
    // With the flag cleared and the size rewritten below, the result reads as an ordinary tag and
    // is not resynchronised a second time.
    out[5] &= std::uint8_t(~kFlagUnsynchronised);
    Bytes resynchronised = resynchronise(tag.subspan(kHeaderSize, body));
    out.insert(out.end(), resynchronised.begin(), resynchronised.end());
    Bytes size;
    putSyncsafe(size, std::uint32_t(resynchronised.size()));
    std::copy(size.begin(), size.end(), out.begin() + 6);
    return out;
}

std::optional<ByteSpan> frameContent(const Id3Frame& frame, Bytes& scratch) {
    ByteSpan data = frame.data;
    // Version 2 frame headers are six bytes long and carry no flags, so this has to come before
    // header[9] is read.
    if (frame.version == 2) return data;
    std::uint8_t format = frame.header[9];
    if (frame.version != 4) {
        if (format & (kV23Compressed | kV23Encrypted)) return std::nullopt;
        if (format & kV23Grouped) return data.empty() ? std::nullopt : std::optional(data.subspan(1));
        return data;
    }
    if (format & (kV24Compressed | kV24Encrypted)) return std::nullopt;
    // Grouping puts one byte and the data length four bytes ahead of the content, so five are
    // stripped when both flags are set. A frame too short for them is refused, as the subspan
    // would start past its end.
    std::size_t added = ((format & kV24Grouped) ? 1 : 0) + ((format & kV24DataLength) ? 4 : 0);
    if (data.size() < added) return std::nullopt;
    data = data.subspan(added);
    if ((format & kV24Unsynchronised) || frame.tagUnsynchronised) {
        scratch = resynchronise(data);
        return ByteSpan(scratch);
    }
    return data;
}

std::uint32_t syncsafe(ByteSpan s, std::uint64_t at) {
    // Takes seven bits from each byte: 00 00 02 01 is 2 * 128 + 1 = 257. The caller makes sure
    // that four bytes exist at `at`.
    return std::uint32_t(s[at] & 0x7F) << 21 | std::uint32_t(s[at + 1] & 0x7F) << 14 |
           std::uint32_t(s[at + 2] & 0x7F) << 7 | std::uint32_t(s[at + 3] & 0x7F);
}

std::uint64_t tagLength(ByteSpan head) {
    constexpr std::uint8_t kFooterFlag = 0x10;
    if (head.size() < kHeaderSize || !tagbytes::startsWith(head, 0, "ID3")) return 0;
    // The size field counts neither the header nor the footer, so both are added to find where the
    // tag ends.
    return kHeaderSize + syncsafe(head, 6) + ((head[5] & kFooterFlag) ? kHeaderSize : 0);
}

void putSyncsafe(Bytes& out, std::uint32_t value) {
    // Four bytes carry 28 bits and higher ones are lost, so the value has to stay below 2^28.
    out.push_back(std::uint8_t((value >> 21) & 0x7F));
    out.push_back(std::uint8_t((value >> 14) & 0x7F));
    out.push_back(std::uint8_t((value >> 7) & 0x7F));
    out.push_back(std::uint8_t(value & 0x7F));
}

std::string decodeTextFrame(ByteSpan frame) {
    if (frame.empty()) return {};
    return decodeText(frame[0], frame.subspan(1));
}

std::optional<FrameArea> frameArea(ByteSpan head, std::uint64_t available) {
    if (head.size() < kHeaderSize || available < head.size() || !startsWith(head, 0, "ID3")) return std::nullopt;
    FrameArea area;
    area.version = head[3];
    std::uint64_t size = syncsafe(head, 6);
    // In a tag that was cut short, the area ends with the bytes at hand instead of at the declared
    // size.
    std::uint64_t body = std::min<std::uint64_t>(available - kHeaderSize, size);
    area.begin = kHeaderSize;
    area.end = kHeaderSize + body;
    if ((head[5] & kFlagExtendedHeader) && area.version >= 3 && body >= 4) {
        if (head.size() < kHeadSize) return std::nullopt;
        // Version 4 counts the four size bytes themselves, version 3 does not: a stored 6 skips 6
        // bytes in version 4 and 10 in version 3. The cap below keeps begin from passing end.
        std::uint64_t extended = area.version == 4 ? syncsafe(head, kHeaderSize) : std::uint64_t(be32(head, kHeaderSize)) + 4;
        area.begin += std::min(extended, body);
    }
    return area;
}

std::optional<FrameArea> frameArea(ByteSpan tag) {
    return frameArea(tag.first(std::min<std::size_t>(tag.size(), kHeadSize)), tag.size());
}

std::size_t frameHeaderSize(int version) {
    // Version 2 has three bytes each for id and size; later versions have four each and two flag
    // bytes.
    return version == 2 ? 6 : 10;
}

std::uint64_t frameSize(ByteSpan header, int version) {
    if (version == 2) return be24(header, 3);
    // The version decides how the same bytes read: 00 00 01 00 is 128 here but 256 in version 3.
    if (version == 4) return syncsafe(header, 4);
    return be32(header, 4);
}

void putFrame(Bytes& out, std::string_view id, ByteSpan data, std::uint8_t flag1, std::uint8_t flag2) {
    // The size is written in version 4 form, which converts frames taken from a version 3 tag. The
    // id needs four characters, since a shorter one would shift the fields behind it.
    ByteSpan idBytes = asBytes(id.substr(0, 4));
    out.insert(out.end(), idBytes.begin(), idBytes.end());
    putSyncsafe(out, std::uint32_t(data.size()));
    out.push_back(flag1);
    out.push_back(flag2);
    out.insert(out.end(), data.begin(), data.end());
}

void putText(Bytes& out, std::string_view id, std::string_view text) {
    // copyOldFrames has already left out the old frame, so writing nothing for an empty field
    // removes it from the tag.
    if (text.empty()) return;
    Bytes data;
    data.reserve(text.size() + 1);
    data.push_back(kEncodingUtf8);
    ByteSpan bytes = asBytes(text);
    data.insert(data.end(), bytes.begin(), bytes.end());
    putFrame(out, id, data);
}

void putPicture(Bytes& out, ByteSpan image) {
    // An image that does not begin like a PNG is labelled JPEG without a further check.
    bool png = image.size() >= 8 && image[0] == 0x89 && startsWith(image, 1, "PNG");
    std::string_view mime = png ? "image/png" : "image/jpeg";
    Bytes data;
    // The 4 covers the encoding byte, the zero ending the MIME type, the picture type and the zero
    // of the empty description.
    data.reserve(image.size() + mime.size() + 4);
    data.push_back(kEncodingLatin1);
    data.insert(data.end(), mime.begin(), mime.end());
    data.push_back(0);
    data.push_back(kFrontCover);
    data.push_back(0);
    data.insert(data.end(), image.begin(), image.end());
    putFrame(out, "APIC", data);
}

std::string numberPair(std::int32_t n, std::int32_t m) {
    // 3 and 12 give "3/12", 3 and 0 give "3". Without a number the total is dropped too, so 0 and
    // 12 give an empty text and putText writes no frame.
    if (n < 1) return {};
    if (m < 1) return std::to_string(n);
    return std::to_string(n) + "/" + std::to_string(m);
}

}  // namespace id3

TrackTags parseId3v2(ByteSpan tag) {
    TrackTags tags;
    id3::walkFrames(tag, [&](const id3::Id3Frame& frame) {
        applyFrame(frame, tags);
        return true;
    });
    return tags;
}

TrackTags parseId3v1(ByteSpan tail) {
    TrackTags tags;
    if (tail.size() < id3::kTailSize || !startsWith(tail, 0, "TAG")) return tags;
    auto field = [&](std::size_t at, std::size_t length) {
        // Fields have a fixed width; cutting at the first zero and trimming handles both zero and
        // space padding.
        return std::string(text::trim(text::latin1ToUtf8(untilZero(tail.subspan(at, length)))));
    };
    tags.title = field(3, 30);
    tags.artist = field(33, 30);
    tags.album = field(63, 30);
    tags.year = firstFour(asText(tail.subspan(93, 4)));
    // A zero at 125 marks the byte behind it as a track number; otherwise both bytes belong to the
    // comment text.
    if (tail[125] == 0 && tail[126] != 0) tags.track = tail[126];
    if (tail[127] < kGenreCount) tags.genre = std::string(kGenres[tail[127]]);
    return tags;
}

Bytes parseId3v2Picture(ByteSpan tag) {
    std::optional<Bytes> other;
    std::optional<Bytes> front;
    id3::walkFrames(tag, [&](const id3::Id3Frame& frame) {
        Bytes scratch;
        // The picture may point into scratch, which dies with this callback, so the bytes are
        // copied out below.
        auto picture = pictureOf(frame, scratch);
        if (!picture) return true;
        // A front cover ends the walk at once. Otherwise the first well-formed picture of another
        // type is the fallback.
        if (picture->first == kFrontCover) {
            front.emplace(picture->second.begin(), picture->second.end());
            return false;
        }
        if (!other) other.emplace(picture->second.begin(), picture->second.end());
        return true;
    });
    if (front) return std::move(*front);
    return other.value_or(Bytes{});
}

Bytes buildId3v24(ByteSpan oldTag, const TrackTags& tags, const std::optional<Bytes>& cover) {
    Bytes body;
    bool isTag = oldTag.size() >= id3::kHeaderSize && startsWith(oldTag, 0, "ID3");
    if (isTag) {
        int version = oldTag[3];
        bool unsynchronised = oldTag[5] & kFlagUnsynchronised;
        // Only these tags are copied frame by frame. From others a single picture is carried over,
        // re-wrapped as a front cover, and only when no cover was given.
        if ((version == 3 || version == 4) && !unsynchronised) {
            copyOldFrames(oldTag, version, cover.has_value(), body);
        } else if (!cover) {
            Bytes picture = parseId3v2Picture(oldTag);
            if (!picture.empty()) id3::putPicture(body, picture);
        }
    }
    id3::putText(body, "TIT2", tags.title);
    id3::putText(body, "TPE1", tags.artist);
    id3::putText(body, "TALB", tags.album);
    id3::putText(body, "TPE2", tags.albumArtist);
    id3::putText(body, "TDRC", tags.year);
    id3::putText(body, "TCON", tags.genre);
    id3::putText(body, "TRCK", id3::numberPair(tags.track, tags.trackTotal));
    id3::putText(body, "TPOS", id3::numberPair(tags.disc, tags.discTotal));
    // No cover given keeps the old picture, an empty one removes it and a filled one replaces it.
    if (cover && !cover->empty()) id3::putPicture(body, *cover);

    // Major version 4, revision 0 and no flags; the size that follows leaves out these header
    // bytes.
    Bytes out = {'I', 'D', '3', 4, 0, 0};
    id3::putSyncsafe(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace velm
