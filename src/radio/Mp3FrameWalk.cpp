#include "radio/Mp3FrameWalk.h"

#include <algorithm>
#include <array>

namespace velm {
namespace {

constexpr size_t kHeaderBytes = 4;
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

}  // namespace

std::optional<Mp3FrameHeader> readMp3FrameHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderBytes || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (bytes[1] >> 3) & 3;
    const int layer = (bytes[1] >> 1) & 3;
    const int bitRateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const uint32_t padding = (bytes[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return std::nullopt;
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
    const uint32_t bitRate = 1000u * kBitRates[table][static_cast<size_t>(bitRateIndex - 1)];
    uint32_t size = 0;
    if (layer == kLayer1) {
        size = (12 * bitRate / rate + padding) * 4;
    } else if (layer == kLayer3 && version != kMpeg1) {
        size = 72 * bitRate / rate + padding;  // half the samples per frame
    } else {
        size = 144 * bitRate / rate + padding;
    }
    return Mp3FrameHeader{rate, size};
}

std::optional<Mp3FrameHeader> Mp3FrameWalk::headerAt(uint64_t offset) const {
    if (offset < windowStart_ || offset + kHeaderBytes > windowEnd()) return std::nullopt;
    return readMp3FrameHeader(std::span(window_).subspan(static_cast<size_t>(offset - windowStart_), kHeaderBytes));
}

std::optional<Mp3FrameWalk::Change> Mp3FrameWalk::feed(std::span<const uint8_t> bytes, uint64_t from) {
    window_.insert(window_.end(), bytes.begin(), bytes.end());
    std::optional<Change> change;
    while (!change) {
        if (inStep_) {
            if (next_ + kHeaderBytes > windowEnd()) break;
            const std::optional<Mp3FrameHeader> header = headerAt(next_);
            if (!header) {
                // Out of step (damaged bytes, padding between songs): look for two frames in a row again.
                inStep_ = false;
                searchFrom_ = next_ + 1;
                continue;
            }
            if (header->sampleRate != rate_ && next_ >= from) {
                change = Change{next_, header->sampleRate};
                break;
            }
            next_ += header->bytes;
            continue;
        }
        // Two headers of the same rate and layer, the second where the first frame ends, put the walk in step.
        bool waiting = false;
        for (; searchFrom_ + kHeaderBytes <= windowEnd(); ++searchFrom_) {
            const std::optional<Mp3FrameHeader> first = headerAt(searchFrom_);
            if (!first) continue;
            const uint64_t second = searchFrom_ + first->bytes;
            if (second + kHeaderBytes > windowEnd()) {
                waiting = true;
                break;
            }
            const std::optional<Mp3FrameHeader> following = headerAt(second);
            const size_t at = static_cast<size_t>(searchFrom_ - windowStart_);
            const size_t then = static_cast<size_t>(second - windowStart_);
            if (following && following->sampleRate == first->sampleRate &&
                ((window_[at + 1] ^ window_[then + 1]) & 0x06) == 0) {
                inStep_ = true;
                next_ = searchFrom_;
                if (rate_ == 0) rate_ = first->sampleRate;
                break;
            }
        }
        if (!inStep_ || waiting) break;
    }
    // Keep only what may still be looked at: from the expected header, or from the search position.
    const uint64_t keepFrom = std::min(inStep_ ? next_ : searchFrom_, windowEnd());
    if (keepFrom > windowStart_) {
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(keepFrom - windowStart_));
        windowStart_ = keepFrom;
    }
    return change;
}

}  // namespace velm
