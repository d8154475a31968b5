// Stands between a radio stream's bytes and its MP3 decoder: follows the frame headers and passes on
// whole frames of one kind only (MPEG version, layer, sample rate, mono or not). The decoder keeps
// what it found at its start: frames of another kind would play at the wrong speed or with the wrong
// channels, and a decoder started on a handful of them cannot find its sync. So a run of another kind
// takes over only when it lasts; a shorter run, bytes that are no frames and the encoder's tag frame
// (whose frame count would end a decoder early) are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velm {

struct Mp3FrameHeader {
    uint32_t sampleRate = 0;  // Hz
    uint32_t bytes = 0;       // the whole frame, header and padding included; 0 for free format until known
    uint32_t padding = 0;     // bytes of padding in it
    bool freeFormat = false;  // no bit rate in the header: the length shows where the next frame begins
    int version = 0;          // the header's version field: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    int layer = 0;            // 1, 2 or 3
    bool mono = false;        // single-channel mode
    bool crc = false;         // a 16-bit check follows the header

    // Frames that one decoder can take one after the other.
    bool sameKind(const Mp3FrameHeader& other) const {
        return sampleRate == other.sampleRate && version == other.version && layer == other.layer &&
               mono == other.mono && freeFormat == other.freeFormat;
    }
};

// The frame header at the start of the bytes (at least 4); nothing for a byte run that is no MPEG
// audio header of layer I, II or III.
std::optional<Mp3FrameHeader> readMp3FrameHeader(std::span<const uint8_t> bytes);

class Mp3FrameWalk {
public:
    // Frames of a new kind in a row before they take over; the MP3 decoder itself trusts a sync after as many.
    static constexpr int kRunFrames = 10;
    // The longest frame followed (a free-format one; with a bit rate in the header at most 1729).
    static constexpr size_t kMaxFrameBytes = 2305;
    // The most bytes held at once beyond one feed: a run of the largest frames being counted.
    static constexpr size_t kMaxHeldBytes = (kRunFrames + 1) * kMaxFrameBytes;

    // Starts at a stream offset, before any frame is known.
    explicit Mp3FrameWalk(uint64_t start) : pendingStart_(start) {}

    // Takes the next bytes of the stream: they follow the earlier ones without a gap. Held bytes stay
    // within kMaxHeldBytes and one feed when bytes are fed only while none wait to be taken.
    void feed(std::span<const uint8_t> bytes);
    // Goes on at a later stream offset (the bytes between are gone): looks for frames again, of the
    // same kind as before; a new kind that was about to take over is forgotten.
    void skipTo(uint64_t offset);
    // Copies passed-on bytes (whole frames of the current kind, in stream order) into `out`.
    size_t take(std::span<uint8_t> out);
    // A lasting run of another kind comes after the frames waiting now.
    bool kindChanges() const { return next_.has_value(); }
    // Every frame of the current kind is taken and a lasting run of another kind comes next: the
    // decoder of this kind is done.
    bool kindEnds() const { return kindChanges() && waiting() == 0; }
    // Bytes a decoder must get in one read to find its sync in frames of the current kind: the
    // length of a free-format frame shows only where the next two headers stand (three frames).
    size_t syncBytes() const { return kind_ && kind_->freeFormat ? 3 * size_t{kind_->bytes - kind_->padding} : 1; }
    // After kindEnds: the frames of the new kind are passed on from now.
    void startNextKind();

    // The kind passed on; nothing before the first lasting run.
    std::optional<Mp3FrameHeader> kind() const { return kind_; }
    // Stream offset of the first byte not passed on or left out yet (where a new kind begins).
    uint64_t pendingOffset() const { return pendingStart_; }
    // Bytes passed on and not taken yet.
    size_t waiting() const { return out_.size() - outFront_; }
    // Bytes held in all: waiting ones and those still being looked at.
    size_t heldBytes() const { return waiting() + pendingSize(); }

private:
    size_t pendingSize() const { return pending_.size() - pendingFront_; }
    std::optional<Mp3FrameHeader> headerAt(size_t at) const;
    std::optional<Mp3FrameHeader> frameAt(size_t at, uint32_t freeBytes) const;
    std::optional<uint32_t> freeFrameBytes(size_t at, const Mp3FrameHeader& header, size_t& needed) const;
    bool isTagFrame(const Mp3FrameHeader& header) const;
    std::optional<int> runLength(size_t at, const Mp3FrameHeader& first, int wanted, size_t& needed) const;
    void advance();
    bool stepOnce();
    bool search();
    bool waitAt(size_t at, size_t needed);
    void leaveOut(size_t count);
    void passOn(size_t count);

    std::vector<uint8_t> pending_;  // bytes not yet passed on or left out, from pendingFront_ on
    size_t pendingFront_ = 0;
    uint64_t pendingStart_ = 0;     // stream offset of pending_[pendingFront_]
    std::vector<uint8_t> out_;      // passed-on frames, from outFront_ on
    size_t outFront_ = 0;
    std::optional<Mp3FrameHeader> kind_;  // what is passed on
    std::optional<Mp3FrameHeader> next_;  // a lasting run of another kind begins at pendingStart_
    bool inStep_ = false;           // the pending bytes begin with a frame of kind_
    size_t searchFrom_ = 0;         // out of step: where, after the pending front, the search goes on
    size_t undecidedUntil_ = 0;     // out of step: the search cannot go on before this many bytes are pending
};

}  // namespace velm
