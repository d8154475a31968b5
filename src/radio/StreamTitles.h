// Delays each stream title until its audio is heard: a title arrives at a byte offset long before
// that byte is played, so it waits by byte offset until the decoder has passed it, then by
// played-frame number until the player has played that far. Shared by the network thread
// (arrived), the decode thread (decoded, reset) and the main thread (current).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velm {

class StreamTitles {
public:
    // Titles queued at most in each list; a flood of titles drops the oldest.
    static constexpr std::size_t kMaxPending = 1024;

    struct Pending {
        uint64_t position = 0;  // byte offset while waiting, played-frame number once scheduled
        std::string text;
    };

    // A title that arrived at a stream byte offset.
    void arrived(uint64_t offset, std::string text);
    // The decoder has consumed the stream up to byteOffset and delivered framesDelivered frames in all.
    void decoded(uint64_t byteOffset, uint64_t framesDelivered);
    // Playback jumps: decoding restarts at anchorBytes while anchorFrames have been played; `now` is
    // heard at once, the later titles wait for their bytes again.
    void reset(uint64_t anchorBytes, uint64_t anchorFrames, std::string now,
               std::vector<std::pair<uint64_t, std::string>> later);
    // Releases the titles reached by framesPlayed and returns the title heard now (empty before the first).
    std::string current(uint64_t framesPlayed);

private:
    std::mutex mutex;                 // guards every field
    std::deque<Pending> waiting;      // by byte offset, not yet decoded
    std::deque<Pending> scheduled;    // by frame number, decoded but not yet heard
    std::string currentTitle;         // heard now
    uint64_t anchorBytes = 0;         // byte offset of the mapping's anchor
    uint64_t anchorFrames = 0;        // played-frame number of the anchor
};

}  // namespace velm
