// The compressed bytes of one radio stream in memory, exactly as received (in-stream metadata already
// removed), with the titles and the stream offset at which each arrived. One writer (the network
// thread) appends; the decoder reads with a blocking read, the main thread copies songs out of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velm {

class StreamArchive {
public:
    static constexpr std::size_t kChunkBytes = 65536;
    // Titles kept at most: a stream with a new title in every tiny metadata interval cannot grow
    // the list without bound (the oldest goes first).
    static constexpr std::size_t kMaxTitles = 1024;

    // Stream offsets count every audio byte received on the stream, across reconnections.
    struct Chunk {
        uint64_t start = 0;               // stream offset of the first byte
        std::vector<uint8_t> bytes;       // at most kChunkBytes, reserved in full at creation
    };

    struct Title {
        uint64_t offset = 0;     // end offset when the title arrived; its song starts here
        std::string text;        // UTF-8
        bool startKnown = false; // false for the first title: its song ran before the stream opened
    };

    explicit StreamArchive(uint64_t capacityBytes) : capacity(capacityBytes) {}
    StreamArchive(const StreamArchive&) = delete;
    StreamArchive& operator=(const StreamArchive&) = delete;

    // Appends, drops the oldest chunks beyond the capacity (never the last one) and the titles
    // that no longer play at any held byte, then wakes the readers.
    void append(std::span<const uint8_t> data);
    // Records a title at the current end unless it repeats the newest title.
    void addTitle(std::string text);
    // Blocks until bytes at or after offset exist (skipping what was trimmed), the archive is
    // closed or cancel is set (seen within 50 ms); copies and advances offset. 0 = end or cancelled.
    std::size_t read(uint64_t& offset, std::span<uint8_t> destination, const std::atomic<bool>& cancel);
    // The held bytes of [from, to).
    std::vector<uint8_t> copy(uint64_t from, uint64_t to) const;
    std::vector<Title> titles() const;
    // The newest title at or before offset; an empty one (offset = endOffset) when there is none.
    Title titleAt(uint64_t offset) const;
    // No more bytes will come; readers drain what is held and then see the end.
    void close();

    // Short-lock readers of the two offsets, for the owner.
    uint64_t first() const;
    uint64_t end() const;

    const uint64_t capacity;                 // most bytes kept
    mutable std::mutex mutex;                // guards every field below
    std::condition_variable changed;         // after every append and at close
    std::deque<Chunk> chunks;                // oldest first, contiguous
    uint64_t firstOffset = 0;                // offset of the oldest byte held
    uint64_t endOffset = 0;                  // one past the newest byte = bytes ever appended
    std::deque<Title> titleList;             // in arrival order
    bool closed = false;                     // set once, never cleared
};

}  // namespace velm
