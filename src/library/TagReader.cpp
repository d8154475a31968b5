#include "library/TagReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "library/FileWindow.h"
#include "library/Id3Tags.h"
#include "library/Mp4Tags.h"
#include "library/VorbisTags.h"

namespace velm {

namespace {

using namespace tagbytes;

constexpr std::uint64_t kHeadBytes = 10;
constexpr std::uint64_t kBoundedRead = 512 * 1024;      // without a known size, the most that is read
constexpr std::uint64_t kKeptTagBytes = 512 * 1024;     // tag text kept per file while pictures are skipped
constexpr std::uint64_t kOggTail = 64 * 1024;
constexpr std::uint64_t kWaveHead = 64 * 1024;
constexpr std::uint64_t kMp3Probe = 16 * 1024;
constexpr std::uint64_t kFirstReadStep = 64 * 1024;    // readRange grows its buffer from this size
constexpr std::uint64_t kMaxReadStep = 4 * 1024 * 1024;  // up to steps of this size
constexpr std::uint64_t kStreamInfoKeep = 64;
constexpr std::uint64_t kIdPacketKeep = 64;
constexpr int kMaxFlacBlocks = 4096;
constexpr int kMaxId3Frames = 65536;
constexpr std::uint8_t kId3Extended = 0x40;
constexpr std::uint32_t kOpusRate = 48000;
constexpr double kMaxOpusPacketSamples = 5760;           // 120 ms at 48 kHz
constexpr double kMaxVorbisPacketSamples = 4096;         // half the largest block
constexpr std::uint64_t kMp4Refill = 16 * 1024;         // moov walks read ahead by this much
constexpr std::uint64_t kAdtsRefill = 256 * 1024;       // the ADTS frame walk reads in steps of this size
constexpr std::uint64_t kAdtsWalkLimit = 32ull << 20;   // beyond this the frame walk extrapolates
constexpr std::uint64_t kAdtsHeader = 7;
constexpr std::uint32_t kAdtsFrameSamples = 1024;
constexpr std::uint64_t kLameTagDelayAt = 21;           // delay and padding inside the LAME tag
constexpr std::uint64_t kLameTagCrcAt = 34;             // its checksum over the frame before it
constexpr std::uint64_t kXingToc = 100;
constexpr std::string_view kPictureComment = "METADATA_BLOCK_PICTURE=";
// A length in a header is believed up to this many times the longest the file's bytes can last at
// the lowest bit rate of their format; beyond it the header is damaged.
constexpr double kHeaderSlack = 1.5;
constexpr std::uint64_t kMinFlacFrame = 9;               // header, one constant subframe and CRC
constexpr std::uint32_t kMaxFlacBlock = 65535;
constexpr std::uint64_t kFlacTail = 64 * 1024;           // where the last frame header is looked for
constexpr std::uint64_t kMaxFlacTail = 1024 * 1024;
constexpr double kMinMp4BitsPerSecond = 1000.0;          // below any audio codec an MP4 file holds
constexpr double kMp4Agreement = 2.0;                    // seconds two lengths of one file may differ by
constexpr double kMp4AgreementShare = 0.05;              // or this share of the longer
constexpr std::uint32_t kWavePcm = 1;
constexpr std::uint32_t kWaveFloat = 3;
constexpr std::uint32_t kWaveExtensible = 0xFFFE;
constexpr std::uint32_t kMaxWaveRate = 768000;
constexpr std::uint32_t kMaxSampleBytes = 8;             // 64-bit floats

constexpr std::array<std::uint32_t, 3> kSampleRatesV1 = {44100, 48000, 32000};
constexpr std::array<std::uint32_t, 3> kSampleRatesV2 = {22050, 24000, 16000};
constexpr std::array<std::uint32_t, 3> kSampleRatesV25 = {11025, 12000, 8000};
constexpr std::array<std::uint32_t, 16> kRatesV1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<std::uint32_t, 16> kRatesV2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<std::uint32_t, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};

// What a number of audio bytes can last: at the format's highest bit rate and at its lowest.
struct LengthBounds {
    double shortest = 0.0;
    double longest = 0.0;
};

// Bounds for `bytes` between the lowest and the highest bit rate (0: no highest known).
LengthBounds bytesLast(std::uint64_t bytes, double lowestBitsPerSecond, double highestBitsPerSecond) {
    double bits = double(bytes) * 8.0;
    return {highestBitsPerSecond > 0 ? bits / highestBitsPerSecond : 0.0, bits / lowestBitsPerSecond};
}

// A length a header claims is believed when the file's bytes can last it, each bound widened by
// kHeaderSlack; 0 (unknown) never is.
bool fitsTheBytes(double seconds, LengthBounds bounds) {
    return seconds > 0 && seconds >= bounds.shortest / kHeaderSlack && seconds <= bounds.longest * kHeaderSlack;
}

// What may be read of the file: its size, or when that is unknown what a bounded read gets.
std::uint64_t readBound(std::ifstream& in, std::uint64_t size) {
    return size != 0 ? size : readRange(in, 0, kBoundedRead).size();
}

// A Vorbis comment body rebuilt without picture data and without the vendor string, from a body of
// `total` bytes reached through `read(offset, length)`. Pictures keep an empty value so the cover
// flag survives; other comments are kept while they fit into `cap`.
template <typename Read>
Bytes compactComments(Read&& read, std::uint64_t total, std::uint64_t cap) {
    // A short read (the file changed under us) counts as the end of the body.
    auto number = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        Bytes b = read(at, 4);
        if (b.size() < 4) return std::nullopt;
        return le32(b, 0);
    };
    if (total < 8) return read(0, total);
    auto vendor = number(0);
    if (!vendor || *vendor > total - 8) return {};
    std::uint64_t count = number(4 + *vendor).value_or(0);
    std::uint64_t pos = 8 + *vendor;
    Bytes comments;
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < count && total - pos >= 4; ++i) {
        auto length = number(pos);
        pos += 4;
        if (!length || *length > total - pos) break;
        std::string key = upperAscii(asText(read(pos, std::min<std::uint64_t>(*length, kPictureComment.size()))));
        if (key == kPictureComment) {
            putLe32(comments, kPictureComment.size());
            comments.insert(comments.end(), kPictureComment.begin(), kPictureComment.end());
            ++kept;
        } else if (comments.size() + 4 + *length <= cap) {
            Bytes comment = read(pos, *length);
            putLe32(comments, comment.size());
            comments.insert(comments.end(), comment.begin(), comment.end());
            ++kept;
        }
        pos += *length;
    }
    Bytes body;
    putLe32(body, 0);
    putLe32(body, kept);
    body.insert(body.end(), comments.begin(), comments.end());
    return body;
}

// Reads the bytes of one Ogg packet that lies in pieces across pages.
class PacketReader {
public:
    PacketReader(FileWindow& window, const ogg::PacketPieces& pieces) : window_(window), pieces_(pieces) {
        for (const auto& piece : pieces_) {
            starts_.push_back(size_);
            size_ += piece.length;
        }
    }

    std::uint64_t size() const { return size_; }

    Bytes read(std::uint64_t from, std::uint64_t length) {
        Bytes out;
        if (from >= size_) return out;
        length = std::min(length, size_ - from);
        auto it = std::upper_bound(starts_.begin(), starts_.end(), from);
        for (std::size_t i = std::size_t(it - starts_.begin()) - 1; i < pieces_.size() && out.size() < length; ++i) {
            std::uint64_t skip = from > starts_[i] ? from - starts_[i] : 0;
            std::uint64_t take = std::min(pieces_[i].length - skip, length - out.size());
            ByteSpan part = window_.view(pieces_[i].offset + skip, take);
            out.insert(out.end(), part.begin(), part.end());
            if (part.size() < take) break;
        }
        return out;
    }

private:
    FileWindow& window_;
    const ogg::PacketPieces& pieces_;
    std::vector<std::uint64_t> starts_;  // packet offset of each piece
    std::uint64_t size_ = 0;
};

void appendFlacBlock(Bytes& head, std::uint8_t first, const Bytes& body) {
    head.push_back(first);
    putBe24(head, std::uint32_t(body.size()));
    head.insert(head.end(), body.begin(), body.end());
}

std::uint8_t crc8(ByteSpan bytes) {
    std::uint8_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = std::uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The samples up to the end of the FLAC frame whose header begins at `at` in `b` (the frame number
// or first sample, and the frame's block size), when a whole header with a matching CRC stands there.
std::optional<std::uint64_t> flacFrameEnd(ByteSpan b, std::uint64_t at, std::uint32_t nominalBlock) {
    if (b.size() - at < 6 || b[at] != 0xFF || (b[at + 1] & 0xFE) != 0xF8) return std::nullopt;
    bool variable = b[at + 1] & 1;
    int blockCode = b[at + 2] >> 4;
    int rateCode = b[at + 2] & 0x0F;
    if (blockCode == 0 || rateCode == 15 || (b[at + 3] >> 4) > 10 || ((b[at + 3] >> 1) & 7) == 3 || (b[at + 3] & 1)) {
        return std::nullopt;
    }
    std::uint64_t pos = at + 4;
    // The number, coded like UTF-8 up to 7 bytes (36 bits).
    int extra = 0;
    std::uint64_t number = b[pos];
    if (number >= 0x80) {
        for (std::uint8_t mask = 0x40; number & mask; mask >>= 1) ++extra;
        if (extra == 0 || extra > 6) return std::nullopt;
        number &= 0x3Fu >> extra;
    }
    if (b.size() - pos < std::uint64_t(extra) + 1) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        if ((b[pos + k] & 0xC0) != 0x80) return std::nullopt;
        number = number << 6 | (b[pos + k] & 0x3F);
    }
    pos += 1 + extra;
    std::uint64_t blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    std::uint64_t rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (b.size() - pos < blockBytes + rateBytes + 1) return std::nullopt;
    std::uint64_t block = blockCode == 1   ? 192
                          : blockCode <= 5 ? 576u << (blockCode - 2)
                          : blockCode == 6 ? b[pos] + 1u
                          : blockCode == 7 ? be16(b, pos) + 1u
                                           : 256u << (blockCode - 8);
    pos += blockBytes + rateBytes;
    if (crc8(b.subspan(at, pos - at)) != b[pos]) return std::nullopt;
    return (variable ? number : number * nominalBlock) + block;
}

// The STREAMINFO length when the stream's bytes can last it: no shorter than its samples stored
// uncompressed, no longer than every frame at the smallest size the stream announces with the most
// samples a frame may have. Otherwise, and for a total of 0 (unknown), the end of the last frame in
// the file when the bytes can last that, else 0. When the metadata walk stopped at a damaged block,
// `audioStart` is where it stopped and only the longest bound holds.
double plausibleFlacDuration(std::ifstream& in, std::uint64_t size, ByteSpan info, std::uint64_t audioStart,
                             bool audioStartKnown, double header) {
    if (size == 0 || info.size() < 18) return header;
    std::uint32_t rate = std::uint32_t(info[10]) << 12 | std::uint32_t(info[11]) << 4 | info[12] >> 4;
    if (rate == 0) return 0.0;
    std::uint32_t channels = ((info[12] >> 1) & 7) + 1;
    std::uint32_t bitsPerSample = (std::uint32_t(info[12] & 1) << 4 | info[13] >> 4) + 1;
    std::uint32_t maxBlock = be16(info, 2) >= 16 ? be16(info, 2) : kMaxFlacBlock;
    std::uint64_t minFrame = std::max<std::uint64_t>(be24(info, 4), kMinFlacFrame);
    std::uint64_t audioBytes = size > audioStart ? size - audioStart : 0;
    LengthBounds bounds;
    bounds.longest = double((audioBytes + minFrame - 1) / minFrame) * maxBlock / rate;
    if (audioStartKnown) bounds.shortest = double(audioBytes) * 8.0 / (double(rate) * channels * bitsPerSample);
    if (fitsTheBytes(header, bounds)) return header;
    std::uint64_t maxFrame = be24(info, 7);
    std::uint64_t tailLength = std::min(audioBytes, std::clamp<std::uint64_t>(2 * maxFrame, kFlacTail, kMaxFlacTail));
    ReadBytes tail = readRange(in, std::int64_t(size - tailLength), tailLength);
    for (std::uint64_t at = tail.size(); at-- > 0;) {
        std::optional<std::uint64_t> end = flacFrameEnd(tail, at, maxBlock);
        if (end && fitsTheBytes(double(*end) / rate, bounds)) return double(*end) / rate;
    }
    return 0.0;
}

// Walks the metadata blocks of the FLAC stream that begins at `origin` and parses them without
// picture bodies.
TrackTags readFlac(std::ifstream& in, std::uint64_t size, std::uint64_t origin) {
    FileWindow window(in, readBound(in, size));
    Bytes head = {'f', 'L', 'a', 'C'};
    Bytes info;
    bool reachedAudio = false;
    std::uint64_t pos = origin + 4;
    for (int i = 0; i < kMaxFlacBlocks; ++i) {
        ByteSpan header = window.view(pos, flac::kBlockHeaderSize);
        if (header.size() < flac::kBlockHeaderSize) break;
        std::uint8_t first = header[0];
        std::uint64_t length = be24(header, 1);
        std::uint64_t body = pos + flac::kBlockHeaderSize;
        if (length > window.size() - body) break;
        int type = first & 0x7F;
        if (type == flac::kPicture) {
            appendFlacBlock(head, first, {});
        } else if (type == flac::kStreamInfo) {
            info = window.copy(body, std::min(length, kStreamInfoKeep));
            appendFlacBlock(head, first, info);
        } else if (type == flac::kVorbisComment) {
            auto read = [&](std::uint64_t offset, std::uint64_t count) { return window.copy(body + offset, count); };
            appendFlacBlock(head, first, compactComments(read, length, kKeptTagBytes));
        }
        pos = body + length;
        if (first & flac::kLastBlock) {
            reachedAudio = true;
            break;
        }
    }
    // A walk that stopped early leaves the audio somewhere after `pos`.
    TrackTags tags = parseFlacComments(head);
    tags.duration = plausibleFlacDuration(in, size, info, pos, reachedAudio, tags.duration);
    return tags;
}

constexpr std::array<std::uint32_t, 256> kOggCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}();

// True when the page's checksum (CRC-32 of the whole page with its checksum field as zeros) holds.
bool oggPageIntact(ByteSpan page) {
    constexpr std::size_t kCrcAt = 22;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        std::uint8_t byte = i >= kCrcAt && i < kCrcAt + 4 ? 0 : page[i];
        crc = (crc << 8) ^ kOggCrcTable[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc == le32(page, kCrcAt);
}

// The granule position of the last page of the stream that lies whole in `tail`, ends a packet (not
// all ones) and whose checksum holds; nothing when no page of the stream there has a checksum that
// holds (a writer that leaves it 0), so the plain rule decides.
std::optional<std::uint64_t> lastIntactGranule(ByteSpan tail, std::uint32_t serial) {
    if (tail.size() < ogg::kPageHeaderSize) return std::nullopt;
    for (std::uint64_t at = tail.size() - ogg::kPageHeaderSize + 1; at-- > 0;) {
        if (tail[at] != 'O' || !startsWith(tail, at, "OggS") || le32(tail, at + 14) != serial) continue;
        if (le64(tail, at + 6) == ~std::uint64_t(0)) continue;
        std::uint64_t segments = tail[at + 26];
        if (tail.size() - at - ogg::kPageHeaderSize < segments) continue;
        std::uint64_t length = ogg::kPageHeaderSize + segments;
        for (std::uint64_t k = 0; k < segments; ++k) length += tail[at + ogg::kPageHeaderSize + k];
        if (length > tail.size() - at) continue;
        if (oggPageIntact(tail.subspan(at, length))) return le64(tail, at + 6);
    }
    return std::nullopt;
}

// Bounds for the audio of an Ogg stream: at the lowest rate every packet is one byte and its lacing
// value and holds the most samples a packet may have; at the highest every sample of every channel
// takes a byte (above what Vorbis and Opus reach).
LengthBounds oggBounds(std::uint64_t audioBytes, std::uint32_t rate, std::uint32_t channels, bool opus) {
    double samplesPerPacket = opus ? kMaxOpusPacketSamples : kMaxVorbisPacketSamples;
    double lowest = 16.0 * rate / samplesPerPacket;
    return bytesLast(audioBytes, lowest, 8.0 * rate * std::max<std::uint32_t>(channels, 1));
}

TrackTags readOgg(std::ifstream& in, std::uint64_t size) {
    TrackTags tags;
    FileWindow window(in, readBound(in, size));
    auto view = [&](std::uint64_t offset, std::uint64_t length) { return window.view(offset, length); };
    ogg::Walk walk = ogg::walkPages(view, window.size(), 2);
    if (walk.packets.size() < 2 || !walk.serial) return tags;
    PacketReader first(window, walk.packets[0]);
    PacketReader second(window, walk.packets[1]);
    Bytes id = first.read(0, kIdPacketKeep);
    if (id.size() < 16) return tags;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint64_t preSkip = 0;
    std::uint64_t commentAt = 0;
    bool opus = false;
    if (id[0] == 1 && startsWith(id, 1, "vorbis")) {
        rate = le32(id, 12);
        channels = id[11];
        Bytes start = second.read(0, 7);
        if (second.size() >= 8 && start.size() == 7 && start[0] == 3 && startsWith(start, 1, "vorbis")) commentAt = 7;
    } else if (id.size() >= 19 && startsWith(id, 0, "OpusHead")) {
        opus = true;
        preSkip = le16(id, 10);
        rate = kOpusRate;
        channels = id[9];
        if (second.size() >= 9 && startsWith(second.read(0, 8), 0, "OpusTags")) commentAt = 8;
    } else {
        return tags;
    }
    if (commentAt != 0) {
        auto read = [&](std::uint64_t offset, std::uint64_t count) { return second.read(commentAt + offset, count); };
        parseVorbisComment(compactComments(read, second.size() - commentAt, kKeptTagBytes), tags);
    }
    if (size != 0 && rate != 0) {
        std::uint64_t tailLength = std::min(size, kOggTail);
        ReadBytes tail = readRange(in, -std::int64_t(tailLength), tailLength);
        double seconds = ogg::tailDuration(tail, *walk.serial, preSkip, rate);
        // A damaged last page gives way to the last one whose checksum holds.
        if (std::optional<std::uint64_t> granule = lastIntactGranule(tail, *walk.serial)) {
            seconds = *granule > preSkip ? double(*granule - preSkip) / rate : 0.0;
        }
        std::uint64_t audioStart = 0;  // after the header packets read
        for (const ogg::PacketPieces& packet : walk.packets) {
            for (const ogg::Piece& piece : packet) audioStart = std::max(audioStart, piece.offset + piece.length);
        }
        std::uint64_t audioBytes = size > audioStart ? size - audioStart : 0;
        tags.duration = fitsTheBytes(seconds, oggBounds(audioBytes, rate, channels, opus)) ? seconds : 0.0;
    }
    return tags;
}

// The bytes per second the `fmt ` chunk at `at` describes, when its fields agree with each other:
// plain samples play at rate × block size, whatever the byte rate says; a compressed format's byte
// rate must lie between half a bit and eight bytes per sample. 0 when the chunk is damaged.
std::uint64_t waveByteRate(ByteSpan b, std::uint64_t at) {
    std::uint32_t byteRate = le32(b, at + 16);
    if (b.size() - at < 24) return byteRate;  // the block size lies beyond the bytes read
    std::uint32_t format = le16(b, at + 8);
    std::uint32_t channels = le16(b, at + 10);
    std::uint32_t rate = le32(b, at + 12);
    std::uint32_t block = le16(b, at + 20);
    std::uint32_t bits = le16(b, at + 22);
    if (channels == 0 || rate == 0 || rate > kMaxWaveRate) return 0;
    std::uint64_t samplesPerSecond = std::uint64_t(rate) * channels;
    if (format == kWavePcm || format == kWaveFloat || format == kWaveExtensible) {
        bool blockFits = bits > 0 && block >= channels * ((bits + 7) / 8) && block <= channels * kMaxSampleBytes;
        return blockFits ? std::uint64_t(rate) * block : 0;
    }
    bool plausible = byteRate >= samplesPerSecond / 16 && byteRate <= samplesPerSecond * kMaxSampleBytes;
    return plausible ? byteRate : 0;
}

// Seconds of the `data` chunk, counting only the bytes the file holds (a cut file, or the size
// streaming writers leave at its largest).
double waveDuration(ByteSpan b, std::uint64_t fileSize) {
    if (b.size() < 20 || !startsWith(b, 0, "RIFF") || !startsWith(b, 8, "WAVE")) return 0.0;
    std::uint64_t byteRate = 0;
    std::uint64_t pos = 12;
    while (b.size() - pos >= 8) {
        std::uint64_t size = le32(b, pos + 4);
        if (startsWith(b, pos, "fmt ") && b.size() - pos >= 20) byteRate = waveByteRate(b, pos);
        if (startsWith(b, pos, "data")) {
            if (fileSize != 0) size = std::min(size, fileSize > pos + 8 ? fileSize - pos - 8 : 0);
            return byteRate == 0 ? 0.0 : double(size) / byteRate;
        }
        std::uint64_t step = 8 + size + (size & 1);
        if (step > b.size() - pos) return 0.0;
        pos += step;
    }
    return 0.0;
}

// A box found in the file: its type, where it begins, where its payload begins and where it ends.
struct FileBox {
    std::string type;
    std::uint64_t begin = 0;
    std::uint64_t payload = 0;
    std::uint64_t end = 0;
};

// Walks the boxes between `begin` and `end` in the file by the rules of the in-memory walk.
template <typename Visit>
void walkFileBoxes(FileWindow& window, std::uint64_t begin, std::uint64_t end, Visit&& visit) {
    std::uint64_t pos = begin;
    while (end - pos >= 8) {
        ByteSpan head = window.view(pos, std::min<std::uint64_t>(16, end - pos));
        mp4::BoxHeader header = mp4::boxHeader(head);
        std::uint64_t size = header.size == 0 ? end - pos : header.size;
        if (header.headerSize == 0 || size < header.headerSize || size > end - pos) return;
        visit(FileBox{std::string(asText(head.subspan(4, 4))), pos, pos + header.headerSize, pos + size});
        pos += size;
    }
}

// True when one of the item's data boxes holds a value; the value itself is not read.
bool hasItemValue(FileWindow& window, const FileBox& item) {
    bool found = false;
    walkFileBoxes(window, item.payload, item.end, [&](const FileBox& box) {
        found = found || (box.type == "data" && box.end - box.payload > 8);
    });
    return found;
}

// The two lengths a sound track states: the sum of its sample durations and its media header's
// length, each over the media's time scale; 0 for another kind of track or what is missing.
struct TrackLengths {
    double samples = 0.0;
    double header = 0.0;
};

TrackLengths soundTrackLengths(FileWindow& window, const FileBox& trak) {
    bool sound = false;
    std::uint32_t timescale = 0;
    std::uint64_t headerUnits = 0;
    std::uint64_t units = 0;
    walkFileBoxes(window, trak.payload, trak.end, [&](const FileBox& mdia) {
        if (mdia.type != "mdia") return;
        walkFileBoxes(window, mdia.payload, mdia.end, [&](const FileBox& box) {
            if (box.type == "hdlr") sound = startsWith(window.copy(box.payload + 8, 4), 0, "soun");
            if (box.type == "mdhd") {
                Bytes p = window.copy(box.payload, 32);
                bool wide = p.size() >= 32 && p[0] == 1;
                if (p.size() >= 24) timescale = wide ? be32(p, 20) : be32(p, 12);
                if (p.size() >= 24) headerUnits = wide ? be64(p, 24) : be32(p, 16);
            }
            if (box.type != "minf") return;
            walkFileBoxes(window, box.payload, box.end, [&](const FileBox& stbl) {
                if (stbl.type != "stbl") return;
                walkFileBoxes(window, stbl.payload, stbl.end, [&](const FileBox& stts) {
                    if (stts.type != "stts") return;
                    Bytes table = window.copy(stts.payload, stts.end - stts.payload);
                    std::uint64_t entries = table.size() >= 8 ? be32(table, 4) : 0;
                    for (std::uint64_t k = 0; k < entries && 8 + 8 * k + 8 <= table.size(); ++k) {
                        units += std::uint64_t(be32(table, 8 + 8 * k)) * be32(table, 12 + 8 * k);
                    }
                });
            });
        });
    });
    if (!sound || timescale == 0) return {};
    return {double(units) / timescale, double(headerUnits) / timescale};
}

bool lengthsAgree(double a, double b) {
    return std::abs(a - b) <= std::max(kMp4Agreement, kMp4AgreementShare * std::max(a, b));
}

// The movie header's length unless the file's bytes cannot last it or the sound track says
// otherwise: the first length the bytes can last that another length of the file confirms, else the
// sound track's sample table (what the decoder plays), the movie header, the track header in that
// order, as far as the bytes can last them; 0 when they can last none.
double mp4Length(double movie, const TrackLengths& track, std::uint64_t size) {
    if (size == 0) return movie;
    const LengthBounds bounds = bytesLast(size, kMinMp4BitsPerSecond, 0.0);
    const std::array<double, 3> lengths = {movie, track.samples, track.header};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (!fitsTheBytes(lengths[i], bounds)) continue;
        for (std::size_t k = 0; k < lengths.size(); ++k) {
            if (k != i && fitsTheBytes(lengths[k], bounds) && lengthsAgree(lengths[i], lengths[k])) return lengths[i];
        }
    }
    for (double length : {track.samples, movie, track.header}) {
        if (fitsTheBytes(length, bounds)) return length;
    }
    return 0.0;
}

// The item mapping and the mvhd rule walked in the file rather than in a copy of moov: picture
// values are skipped unread, every other item is copied and mapped; the last item list wins. An mvhd
// length that the file's bytes or its sound track contradict gives way (see mp4Length).
TrackTags readMp4(std::ifstream& in, std::uint64_t size, const mp4::MoovPlace& moov) {
    FileWindow window(in, moov.offset + moov.size, kMp4Refill);
    TrackTags tags;
    auto readIlst = [&](const FileBox& ilst) {
        TrackTags list;
        walkFileBoxes(window, ilst.payload, ilst.end, [&](const FileBox& item) {
            if (item.type == "covr") list.hasCover = list.hasCover || hasItemValue(window, item);
            else mp4::applyItems(window.copy(item.begin, item.end - item.begin), list);
        });
        tags = list;
    };
    double duration = 0.0;
    TrackLengths track;
    walkFileBoxes(window, moov.offset, moov.offset + moov.size, [&](const FileBox& box) {
        if (box.type == "mvhd") duration = mp4::mvhdDuration(window.copy(box.begin, box.end - box.begin), duration);
        if (box.type == "trak" && track.samples <= 0 && track.header <= 0) track = soundTrackLengths(window, box);
        if (box.type != "udta") return;
        walkFileBoxes(window, box.payload, box.end, [&](const FileBox& meta) {
            if (meta.type != "meta" || meta.end - meta.payload <= 4) return;
            walkFileBoxes(window, meta.payload + 4, meta.end, [&](const FileBox& child) {
                if (child.type == "ilst") readIlst(child);
            });
        });
    });
    tags.duration = mp4Length(duration, track, size);
    return tags;
}

// Walks the frames of the ID3v2 tag in the file and parses the text frames; picture frames stay
// unread and are passed on empty, so the cover flag survives.
TrackTags readId3v2(std::ifstream& in, std::uint64_t size, std::uint64_t tagLength) {
    FileWindow window(in, readBound(in, size));
    tagLength = std::min(tagLength, window.size());
    Bytes compact = window.copy(0, std::min<std::uint64_t>(id3::kHeadSize, tagLength));
    // Frame sizes of a tag unsynchronised as a whole count resynchronised bytes: parsed in one piece.
    if (id3::unsynchronisedAsAWhole(compact)) return parseId3v2(readRange(in, 0, std::min(tagLength, kKeptTagBytes)));
    auto area = id3::frameArea(compact, tagLength);
    if (!area) return {};
    compact.resize(id3::kHeaderSize);
    compact[5] &= std::uint8_t(~kId3Extended);
    std::size_t headerSize = id3::frameHeaderSize(area->version);
    std::size_t sizeAt = area->version == 2 ? 3 : 4;  // where the frame size lies in the header
    std::size_t sizeLength = area->version == 2 ? 3 : 4;
    std::uint64_t pos = area->begin;
    for (int i = 0; i < kMaxId3Frames && area->end - pos >= headerSize; ++i) {
        Bytes header = window.copy(pos, headerSize);
        if (header.size() < headerSize || header[0] == 0) break;
        std::uint64_t frameSize = id3::frameSize(header, area->version);
        if (frameSize > area->end - pos - headerSize) break;
        bool picture = area->version == 2 ? startsWith(header, 0, "PIC") : startsWith(header, 0, "APIC");
        if (picture) {
            std::fill(header.begin() + sizeAt, header.begin() + sizeAt + sizeLength, 0);
            compact.insert(compact.end(), header.begin(), header.end());
        } else if (header[0] == 'T' && compact.size() + headerSize + frameSize <= kKeptTagBytes) {
            Bytes data = window.copy(pos + headerSize, frameSize);
            compact.insert(compact.end(), header.begin(), header.end());
            compact.insert(compact.end(), data.begin(), data.end());
        }
        pos += headerSize + frameSize;
    }
    Bytes sizeBytes;
    id3::putSyncsafe(sizeBytes, std::uint32_t(compact.size() - id3::kHeaderSize));
    std::copy(sizeBytes.begin(), sizeBytes.end(), compact.begin() + 6);
    return parseId3v2(compact);
}

void mergeId3v1(TrackTags& tags, const TrackTags& v1) {
    for (auto field : {&TrackTags::title, &TrackTags::artist, &TrackTags::album, &TrackTags::year, &TrackTags::genre}) {
        if ((tags.*field).empty()) tags.*field = v1.*field;
    }
    if (tags.track == 0) tags.track = v1.track;
}

bool isAdtsHeader(ByteSpan a, std::uint64_t at) {
    if (a.size() < kAdtsHeader || a.size() - kAdtsHeader < at) return false;
    std::uint64_t length = (std::uint64_t(a[at + 3] & 0x03) << 11) | (std::uint64_t(a[at + 4]) << 3) | (a[at + 5] >> 5);
    return a[at] == 0xFF && (a[at + 1] & 0xF6) == 0xF0 && ((a[at + 2] >> 2) & 0x0F) < kAdtsRates.size() &&
           length >= kAdtsHeader;
}

// Counts the samples of the ADTS frames from `start` to `end`; a walk longer than the limit is
// extrapolated over the rest by the bytes per sample seen so far.
double adtsDuration(std::ifstream& in, std::uint64_t start, std::uint64_t end) {
    FileWindow window(in, end, kAdtsRefill);
    std::uint64_t pos = start;
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
    while (pos - start < kAdtsWalkLimit) {
        ByteSpan header = window.view(pos, kAdtsHeader);
        if (!isAdtsHeader(header, 0)) break;
        if (rate == 0) rate = kAdtsRates[(header[2] >> 2) & 0x0F];
        std::uint64_t length = (std::uint64_t(header[3] & 0x03) << 11) | (std::uint64_t(header[4]) << 3) | (header[5] >> 5);
        if (length > end - pos) break;
        samples += kAdtsFrameSamples * ((header[6] & 0x03) + 1u);
        pos += length;
    }
    if (rate == 0 || pos == start) return 0.0;
    double seconds = double(samples) / rate;
    if (pos - start >= kAdtsWalkLimit) seconds *= double(end - start) / double(pos - start);
    return seconds;
}

// A FLAC stream after the ID3v2 tag is read as FLAC; ADTS audio gets its duration from its frames,
// never from the MPEG frame scan, which finds false frame headers in it.
TrackTags readMpeg(std::ifstream& in, std::uint64_t size, const ReadBytes& head) {
    TrackTags tags;
    std::uint64_t audioStart = id3::tagLength(head);
    ReadBytes audio = readRange(in, std::int64_t(audioStart), kMp3Probe);
    if (audioStart != 0 && startsWith(audio, 0, "fLaC")) return readFlac(in, size, audioStart);
    if (audioStart != 0) tags = readId3v2(in, size, audioStart);
    bool hasId3v1 = false;
    if (size != 0) {
        ReadBytes tail = readRange(in, -std::int64_t(id3::kTailSize), id3::kTailSize);
        if (tail.size() == id3::kTailSize && startsWith(tail, 0, "TAG")) {
            hasId3v1 = true;
            mergeId3v1(tags, parseId3v1(tail));
        }
    }
    // MPEG audio never has the layer bits 00 of an ADTS header.
    if (isAdtsHeader(audio, 0)) {
        std::uint64_t end = size - (hasId3v1 ? std::min<std::uint64_t>(id3::kTailSize, size) : 0);
        tags.duration = size > audioStart ? adtsDuration(in, audioStart, end) : 0.0;
    } else {
        tags.duration = mp3Duration(audio, size, audioStart, hasId3v1);
    }
    return tags;
}

bool isFrameHeader(ByteSpan a, std::uint64_t i) {
    std::uint8_t b1 = a[i + 1];
    std::uint8_t b2 = a[i + 2];
    return a[i] == 0xFF && b1 >= 0xE0 && (b1 & 0x06) == 0x02 && ((b1 >> 3) & 3) != 1 && (b2 >> 4) != 0 &&
           (b2 >> 4) != 15 && ((b2 >> 2) & 3) != 3;
}

// One MPEG Layer III frame header.
struct MpegFrame {
    bool mpeg1 = false;
    std::uint32_t sampleRate = 0;
    std::uint32_t samples = 0;  // per frame
    std::uint32_t kbits = 0;
    std::uint64_t length = 0;   // bytes of the whole frame
    bool mono = false;
};

std::optional<MpegFrame> mpegFrame(ByteSpan a, std::uint64_t at) {
    if (a.size() < 4 || at > a.size() - 4 || !isFrameHeader(a, at)) return std::nullopt;
    int version = (a[at + 1] >> 3) & 3;
    int rateIndex = (a[at + 2] >> 2) & 3;
    MpegFrame frame;
    frame.mpeg1 = version == 3;
    frame.sampleRate = frame.mpeg1 ? kSampleRatesV1[rateIndex] : version == 2 ? kSampleRatesV2[rateIndex] : kSampleRatesV25[rateIndex];
    frame.samples = frame.mpeg1 ? 1152 : 576;
    frame.kbits = (frame.mpeg1 ? kRatesV1 : kRatesV2)[a[at + 2] >> 4];
    frame.length = std::uint64_t(frame.samples / 8) * frame.kbits * 1000 / frame.sampleRate + ((a[at + 2] >> 1) & 1);
    frame.mono = a[at + 3] >= 0xC0;
    return frame;
}

// The mean bit rate of the run of frames that starts at `at`, each right after the one before with
// the sample rate of `like`; nothing when no such frame starts there.
std::optional<double> runBitRate(ByteSpan audio, std::uint64_t at, const MpegFrame& like) {
    double kbits = 0.0;
    int count = 0;
    for (auto frame = mpegFrame(audio, at); frame && frame->mpeg1 == like.mpeg1 && frame->sampleRate == like.sampleRate;
         frame = mpegFrame(audio, at)) {
        kbits += frame->kbits;
        ++count;
        at += frame->length;
    }
    if (count == 0) return std::nullopt;
    return kbits / count;
}

// Where the LAME tag after a Xing/Info header at `xing` begins (as LAME and FFmpeg write it), when
// one stands there.
std::optional<std::uint64_t> lameTag(ByteSpan audio, std::uint64_t xing) {
    std::uint32_t flags = be32(audio, xing + 4);
    std::uint64_t tag = xing + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? kXingToc : 0) +
                        ((flags & 8) ? 4 : 0);
    if (tag > audio.size() || audio.size() - tag < kLameTagDelayAt + 3) return std::nullopt;
    if (!startsWith(audio, tag, "LAME") && !startsWith(audio, tag, "Lavf") && !startsWith(audio, tag, "Lavc")) {
        return std::nullopt;
    }
    return tag;
}

// The encoder delay and padding in samples from the LAME tag; 0 without one. Decoders drop these
// samples, so the track is shorter.
std::uint64_t lameDelayAndPadding(ByteSpan audio, std::uint64_t xing) {
    std::optional<std::uint64_t> tag = lameTag(audio, xing);
    if (!tag) return 0;
    std::uint32_t packed = be24(audio, *tag + kLameTagDelayAt);
    return (packed >> 12) + (packed & 0xFFF);
}

// CRC-16 with the polynomial 0x8005, bits taken least significant first (the LAME tag's checksum).
std::uint16_t crc16(ByteSpan bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// False when the LAME tag's checksum over the frame from `frame` up to the checksum does not hold:
// then a field of the Xing/Info header was damaged. True without a LAME tag, or when the checksum
// lies beyond the bytes read.
bool lameChecksumHolds(ByteSpan audio, std::uint64_t frame, std::uint64_t xing) {
    std::optional<std::uint64_t> tag = lameTag(audio, xing);
    if (!tag || audio.size() - *tag < kLameTagCrcAt + 2) return true;
    return crc16(audio.subspan(frame, *tag + kLameTagCrcAt - frame)) == be16(audio, *tag + kLameTagCrcAt);
}

}  // namespace

ReadBytes readRange(std::ifstream& in, std::int64_t offset, std::uint64_t count) {
    ReadBytes out;
    readRangeInto(in, offset, count, out);
    return out;
}

void readRangeInto(std::ifstream& in, std::int64_t offset, std::uint64_t count, ReadBytes& out) {
    out.clear();
    in.clear();
    if (offset < 0) in.seekg(offset, std::ios::end);
    else in.seekg(offset, std::ios::beg);
    if (!in) return;
    while (out.size() < count) {
        std::uint64_t step = std::min(count - out.size(), std::clamp<std::uint64_t>(out.size(), kFirstReadStep, kMaxReadStep));
        std::size_t at = out.size();
        out.resize(at + step);
        in.read(reinterpret_cast<char*>(out.data() + at), std::streamsize(step));
        std::uint64_t got = std::uint64_t(in.gcount());
        out.resize(at + got);
        if (got < step) break;
    }
}

double mp3Duration(ByteSpan audio, std::uint64_t fileSize, std::uint64_t audioStart, bool hasId3v1) {
    if (audio.size() < 4) return 0.0;
    std::uint64_t i = 0;
    while (i + 4 <= audio.size() && !isFrameHeader(audio, i)) ++i;
    std::optional<MpegFrame> first = mpegFrame(audio, i);
    if (!first) return 0.0;
    std::uint64_t side = first->mpeg1 ? (first->mono ? 17 : 32) : (first->mono ? 9 : 17);
    std::uint64_t tail = hasId3v1 ? std::min<std::uint64_t>(id3::kTailSize, fileSize) : 0;
    std::uint64_t end = fileSize - tail;
    bool hasAudio = audioStart + i < end;
    std::uint64_t audioBytes = hasAudio ? end - audioStart - i : 0;
    const auto& rates = first->mpeg1 ? kRatesV1 : kRatesV2;
    // A frame count no file of this size can hold (every frame at the lowest or the highest bit rate)
    // is damaged.
    auto believable = [&](double seconds) {
        if (fileSize == 0) return seconds > 0;
        return hasAudio && fitsTheBytes(seconds, bytesLast(audioBytes, rates[1] * 1000.0, rates[14] * 1000.0));
    };
    auto fromFrames = [&](std::uint64_t frames) { return double(frames) * first->samples / first->sampleRate; };
    std::uint64_t xing = i + 4 + side;
    // The first frame holds a Xing/Info or VBRI header and no audio.
    bool infoFrame = i + side + 16 <= audio.size() && (startsWith(audio, xing, "Xing") || startsWith(audio, xing, "Info"));
    bool countsFrames = infoFrame && (audio[i + side + 11] & 1);
    if (countsFrames) {
        std::uint64_t samples = std::uint64_t(be32(audio, i + side + 12)) * first->samples;
        double seconds = double(samples - std::min(samples, lameDelayAndPadding(audio, xing))) / first->sampleRate;
        if (lameChecksumHolds(audio, i, xing) && believable(seconds)) return seconds;
    } else if (i + 54 <= audio.size() && startsWith(audio, i + 36, "VBRI")) {
        infoFrame = true;
        double seconds = fromFrames(be32(audio, i + 50));
        if (believable(seconds)) return seconds;
    }
    if (!hasAudio || first->kbits == 0) return 0.0;
    // Encoders write the header frame at a low fixed bit rate: the estimate takes the audio frames'.
    std::uint64_t audioAt = infoFrame ? i + first->length : i;
    double kbits = runBitRate(audio, audioAt, *first).value_or(first->kbits);
    return double(audioBytes) * 8.0 / (kbits * 1000.0);
}

TrackTags readTags(const std::filesystem::path& path) {
    // Opening a FIFO or a device would block the caller (often the UI thread) for good.
    std::error_code typeError;
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, typeError))) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::error_code error;
    std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    std::uint64_t size = error ? 0 : std::uint64_t(fileSize);
    ReadBytes head = readRange(in, 0, kHeadBytes);
    bool four = head.size() >= 4;
    if (four && startsWith(head, 0, "fLaC")) return readFlac(in, size, 0);
    if (four && startsWith(head, 0, "OggS")) return readOgg(in, size);
    // An MP4 file whose moov cannot be read stays unread: its media data holds false MPEG frames.
    if (mp4::isMp4(in)) {
        auto moov = mp4::findMoov(in);
        if (!moov || moov->size > mp4::kTagMoovLimit) return {};
        return readMp4(in, size, *moov);
    }
    if (four && startsWith(head, 0, "RIFF")) {
        TrackTags tags;
        tags.duration = waveDuration(readRange(in, 0, kWaveHead), size);
        return tags;
    }
    return readMpeg(in, size, head);
}

}  // namespace velm
