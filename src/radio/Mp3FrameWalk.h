// Follows the MP3 frame headers of the bytes handed to one decoder, frame by frame, to see where the
// stream's sample rate changes before the decoder is given the first frame at the new rate: the
// decoder keeps the rate it found at its start and would play the rest at the wrong speed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velm {

struct Mp3FrameHeader {
    uint32_t sampleRate = 0;  // Hz
    uint32_t bytes = 0;       // the whole frame, header and padding included
};

// The frame header at the start of the bytes (at least 4); nothing for a byte run that is no MPEG
// audio header of layer I, II or III with a known bit rate (free-format frames are not followed).
std::optional<Mp3FrameHeader> readMp3FrameHeader(std::span<const uint8_t> bytes);

class Mp3FrameWalk {
public:
    // Reports where a frame at a rate other than that of the first frames found begins.
    struct Change {
        uint64_t offset = 0;      // stream offset of its header
        uint32_t sampleRate = 0;  // the new rate
    };

    // Starts at a stream offset, before any frame is known.
    explicit Mp3FrameWalk(uint64_t start) : windowStart_(start), searchFrom_(start) {}

    // Takes the next bytes of the stream (they follow the earlier ones without a gap). Returns the
    // first rate change whose header lies at or after `from` (the first offset not yet passed on).
    // A change found before `from` is passed over: the next frame at the new rate is reported.
    std::optional<Change> feed(std::span<const uint8_t> bytes, uint64_t from);

    // The rate of the frames followed so far; 0 before two frames in a row were found.
    uint32_t sampleRate() const { return rate_; }

private:
    std::optional<Mp3FrameHeader> headerAt(uint64_t offset) const;
    uint64_t windowEnd() const { return windowStart_ + window_.size(); }

    std::vector<uint8_t> window_;  // the bytes from windowStart_ on that may still be looked at
    uint64_t windowStart_ = 0;
    uint64_t searchFrom_ = 0;      // while not in step: where the search for two frames goes on
    uint64_t next_ = 0;            // while in step: where the next header must be
    bool inStep_ = false;
    uint32_t rate_ = 0;
};

}  // namespace velm
