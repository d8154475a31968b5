#include "radio/Mp3FrameWalk.h"

#include <algorithm>
#include <array>

namespace velm {
namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kCompactAfter = 1 << 14;  // bytes consumed at the front before a buffer is compacted
constexpr int kMpeg25 = 0;  // version field values
constexpr int kMpeg2 = 2;
constexpr int kMpeg1 = 3;
constexpr int kLayer3 = 1;  // layer field values
constexpr int kLayer2 = 2;
constexpr int kLayer1 = 3;

// Bit rates in kbit/s by bit-rate index 1..14.
constexpr std::array<std::array<uint16_t, 14>, 5> kBitRates = {{
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 and 2.5 layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 and 2.5 layers II, III
}};

constexpr std::array<uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};

// Drops the first `front` bytes of a buffer once enough have gathered, so that its memory follows
// what is still held.
void compact(std::vector<uint8_t>& bytes, size_t& front) {
    if (front == bytes.size()) {
        bytes.clear();
        front = 0;
    } else if (front >= kCompactAfter) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(front));
        front = 0;
    }
}

// A frame's length without its padding: what a free-format frame of the same stream is long.
uint32_t unpadded(const Mp3FrameHeader& header) {
    return header.bytes - header.padding;
}

}  // namespace

std::optional<Mp3FrameHeader> readMp3FrameHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (bytes[1] >> 3) & 3;
    const int layer = (bytes[1] >> 1) & 3;
    const int bitRateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const uint32_t padding = (bytes[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitRateIndex == 15 || rateIndex == 3) return std::nullopt;
    // MPEG 2.5 exists for layer III only.
    if (version == kMpeg25 && layer != kLayer3) return std::nullopt;
    uint32_t rate = kMpeg1Rates[static_cast<size_t>(rateIndex)];
    if (version == kMpeg2) rate /= 2;
    if (version == kMpeg25) rate /= 4;
    size_t table = 4;
    if (version == kMpeg1) {
        table = layer == kLayer1 ? 0 : layer == kLayer2 ? 1 : 2;
    } else if (layer == kLayer1) {
        table = 3;
    }
    Mp3FrameHeader header;
    header.sampleRate = rate;
    header.version = version;
    header.layer = 4 - layer;
    header.mono = (bytes[3] >> 6) == 3;
    header.crc = (bytes[1] & 1) == 0;
    header.padding = padding * (layer == kLayer1 ? 4 : 1);
    header.freeFormat = bitRateIndex == 0;
    if (header.freeFormat) return header;
    const uint32_t bitRate = 1000u * kBitRates[table][static_cast<size_t>(bitRateIndex - 1)];
    uint32_t size = 0;
    if (layer == kLayer1) {
        size = (12 * bitRate / rate + padding) * 4;
    } else if (layer == kLayer3 && version != kMpeg1) {
        size = 72 * bitRate / rate + padding;  // half the samples per frame
    } else {
        size = 144 * bitRate / rate + padding;
    }
    header.bytes = size;
    return header;
}

std::optional<Mp3FrameHeader> Mp3FrameWalk::headerAt(size_t at) const {
    if (at + kHeaderBytes > pendingSize()) return std::nullopt;
    return readMp3FrameHeader(std::span(pending_).subspan(pendingFront_ + at, kHeaderBytes));
}

// The header at `at` with its frame's length; a free-format frame is `freeBytes` long plus its padding,
// and counts as no frame while that is 0.
std::optional<Mp3FrameHeader> Mp3FrameWalk::frameAt(size_t at, uint32_t freeBytes) const {
    std::optional<Mp3FrameHeader> header = headerAt(at);
    if (header && header->freeFormat) {
        if (freeBytes == 0) return std::nullopt;
        header->bytes = freeBytes + header->padding;
    }
    return header;
}

// The length without padding of the free-format frame at `at`: up to the next header of its kind,
// if a third one follows after as long a frame. 0 when that does not fit; nothing while the bytes end
// before that is known (`needed`: the pending bytes it takes). Only the first next header is tried,
// so the search looks at each byte about once.
std::optional<uint32_t> Mp3FrameWalk::freeFrameBytes(size_t at, const Mp3FrameHeader& header, size_t& needed) const {
    for (size_t next = at + kHeaderBytes + 1; next <= at + kMaxFrameBytes; ++next) {
        needed = next + kHeaderBytes;
        if (needed > pendingSize()) return std::nullopt;
        const std::optional<Mp3FrameHeader> second = headerAt(next);
        if (!second || !second->sameKind(header)) continue;
        const auto bytes = static_cast<uint32_t>(next - at - header.padding);
        const size_t third = next + bytes + second->padding;
        needed = third + kHeaderBytes;
        if (needed > pendingSize()) return std::nullopt;
        const std::optional<Mp3FrameHeader> after = headerAt(third);
        return after && after->sameKind(header) ? bytes : 0;
    }
    return 0;
}

// The frame at the pending front (whole) is the encoder's tag frame: "Xing" or "Info" right after the
// side information of a layer III frame. It holds no sound, only the length of the file it began.
bool Mp3FrameWalk::isTagFrame(const Mp3FrameHeader& header) const {
    if (header.layer != 3) return false;
    size_t at = kHeaderBytes + (header.crc ? 2 : 0);
    if (header.version == kMpeg1) {
        at += header.mono ? 17 : 32;
    } else {
        at += header.mono ? 9 : 17;
    }
    if (at + 4 > header.bytes) return false;
    const uint8_t* tag = pending_.data() + pendingFront_ + at;
    return std::equal(tag, tag + 4, "Xing") || std::equal(tag, tag + 4, "Info");
}

// Frames of the kind of `first` in a row from `at`, counted up to `wanted`; nothing while the bytes
// end before that is known (`needed`: the pending bytes it takes).
std::optional<int> Mp3FrameWalk::runLength(size_t at, const Mp3FrameHeader& first, int wanted, size_t& needed) const {
    int count = 0;
    while (count < wanted) {
        needed = at + kHeaderBytes;
        if (needed > pendingSize()) return std::nullopt;
        const std::optional<Mp3FrameHeader> header = frameAt(at, unpadded(first));
        if (!header || !header->sameKind(first)) return count;
        ++count;
        at += header->bytes;
    }
    return count;
}

void Mp3FrameWalk::leaveOut(size_t count) {
    pendingFront_ += count;
    pendingStart_ += count;
    compact(pending_, pendingFront_);
}

void Mp3FrameWalk::passOn(size_t count) {
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pendingFront_);
    out_.insert(out_.end(), from, from + static_cast<std::ptrdiff_t>(count));
    leaveOut(count);
}

void Mp3FrameWalk::feed(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    advance();
}

void Mp3FrameWalk::skipTo(uint64_t offset) {
    pending_.clear();
    pendingFront_ = 0;
    pendingStart_ = offset;
    next_.reset();
    inStep_ = false;
    searchFrom_ = 0;
    undecidedUntil_ = 0;
}

size_t Mp3FrameWalk::take(std::span<uint8_t> out) {
    const size_t count = std::min(out.size(), waiting());
    std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(outFront_), count, out.begin());
    outFront_ += count;
    compact(out_, outFront_);
    return count;
}

void Mp3FrameWalk::startNextKind() {
    if (!kindEnds()) return;
    kind_ = next_;
    next_.reset();
    inStep_ = true;
    advance();
}

void Mp3FrameWalk::advance() {
    while (!next_ && (inStep_ ? stepOnce() : search())) {
    }
}

// In step, the pending bytes begin with a header of the current kind: its frame is passed on once
// it is whole and the next header is there, the tag frame left out. A frame that a new frame of the
// kind interrupts was cut short (the source switched mid-frame): it is left out up to there. False
// when more bytes are needed.
bool Mp3FrameWalk::stepOnce() {
    if (pendingSize() < kHeaderBytes) return false;
    const uint32_t freeBytes = unpadded(*kind_);
    const std::optional<Mp3FrameHeader> header = frameAt(0, freeBytes);
    if (!header || !header->sameKind(*kind_)) {
        // Out of step: bytes that are no frame, or frames of another kind.
        inStep_ = false;
        searchFrom_ = 0;
        undecidedUntil_ = 0;
        return true;
    }
    if (pendingSize() < header->bytes + kHeaderBytes) return false;
    const std::optional<Mp3FrameHeader> next = frameAt(header->bytes, freeBytes);
    if (!next || !next->sameKind(*kind_)) {
        for (size_t at = 1; at < header->bytes; ++at) {
            const std::optional<Mp3FrameHeader> inner = frameAt(at, freeBytes);
            if (!inner || !inner->sameKind(*kind_)) continue;
            size_t needed = 0;
            const std::optional<int> run = runLength(at, *inner, 2, needed);
            if (!run) return false;
            if (*run == 2) {
                leaveOut(at);
                return true;
            }
        }
    }
    if (isTagFrame(*header)) {
        leaveOut(header->bytes);
    } else {
        passOn(header->bytes);
    }
    return true;
}

// Out of step: looks for where frames go on. Frames of the current kind count after two in a row;
// any other kind (also the first of the stream) only after kRunFrames in a row. What comes before is
// left out. False when more bytes are needed.
bool Mp3FrameWalk::search() {
    if (pendingSize() < undecidedUntil_) return false;
    size_t needed = 0;
    for (; searchFrom_ + kHeaderBytes <= pendingSize(); ++searchFrom_) {
        std::optional<Mp3FrameHeader> header = headerAt(searchFrom_);
        if (!header) continue;
        if (header->freeFormat) {
            const std::optional<uint32_t> freeBytes = freeFrameBytes(searchFrom_, *header, needed);
            if (!freeBytes) return waitAt(searchFrom_, needed);
            if (*freeBytes == 0) continue;
            header->bytes = *freeBytes + header->padding;
        }
        const bool known = kind_ && header->sameKind(*kind_);
        const int wanted = known ? 2 : kRunFrames;
        const std::optional<int> run = runLength(searchFrom_, *header, wanted, needed);
        if (!run) return waitAt(searchFrom_, needed);
        if (*run < wanted) continue;
        leaveOut(searchFrom_);
        searchFrom_ = 0;
        undecidedUntil_ = 0;
        if (kind_ && !known) {
            next_ = header;
        } else {
            kind_ = header;
            inStep_ = true;
        }
        return true;
    }
    // None of these bytes but the last three can start a frame.
    return waitAt(searchFrom_, searchFrom_ + kHeaderBytes);
}

// Undecided until `needed` bytes are pending: nothing before `at` can start a frame, and the search
// is not taken up again before then (a byte at a time would repeat it for every byte). Returns false.
bool Mp3FrameWalk::waitAt(size_t at, size_t needed) {
    leaveOut(at);
    searchFrom_ = 0;
    undecidedUntil_ = needed - at;
    return false;
}

}  // namespace velm
