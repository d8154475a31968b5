/*
 * Keeps a sliding window of a byte stream in chunks addressed by stream offset, so old bytes can
 * go without moving newer ones. Appending fills the last chunk, trims from the front and wakes
 * waiting readers; a reader that fell behind the window jumps to its start. Titles are stamped
 * with the end offset of their arrival, which ties them to the same scale. One mutex covers bytes,
 * offsets and titles, and results are handed out as copies, so nothing refers to a chunk after the
 * lock is released.
 */
#include "radio/StreamArchive.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velm {
namespace {

// Setting the cancel flag does not signal the condition variable, so a waiting reader has to wake
// by itself to notice it.
constexpr auto kReadWait = std::chrono::milliseconds(50);

}  // namespace

void StreamArchive::append(std::span<const uint8_t> data) {
    {
        std::lock_guard lock(mutex);
        while (!data.empty()) {
            if (chunks.empty() || chunks.back().bytes.size() == kChunkBytes) {
                Chunk& chunk = chunks.emplace_back();
                chunk.start = endOffset;
                chunk.bytes.reserve(kChunkBytes);
            }
            std::vector<uint8_t>& last = chunks.back().bytes;
            // Fills the last chunk before another is started: 100000 bytes into an empty archive
            // give chunks of 65536 and 34464 bytes.
            const std::size_t n = std::min(kChunkBytes - last.size(), data.size());
            last.insert(last.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            endOffset += n;
            data = data.subspan(n);
        }
        // Whole chunks go, so the held amount can fall below the capacity: with 100000 allowed and
        // two full chunks (131072), one goes and 65536 bytes stay. The new firstOffset then
        // decides which titles are dropped.
        while (endOffset - firstOffset > capacity && chunks.size() >= 2) {
            chunks.pop_front();
            firstOffset = chunks.front().start;
        }
        while (titleList.size() >= 2 && titleList[1].offset <= firstOffset) titleList.pop_front();
    }
    // Signalled after the lock is released, so a woken reader need not wait for this thread to let
    // go of it.
    changed.notify_all();
}

void StreamArchive::addTitle(std::string text) {
    std::lock_guard lock(mutex);
    if (!titleList.empty() && titleList.back().text == text) return;
    // Once a title is in, neither trim empties the list, so this is false only for the first title
    // of the archive.
    const bool startKnown = !titleList.empty();
    titleList.push_back(Title{endOffset, std::move(text), startKnown});
    if (titleList.size() > kMaxTitles) titleList.pop_front();
}

std::size_t StreamArchive::read(uint64_t& offset, std::span<uint8_t> destination, const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex);
    while (offset >= endOffset) {
        // Checked only when no byte is available at offset, so held bytes are still delivered
        // after close or cancel.
        if (closed || cancel.load()) return 0;
        changed.wait_for(lock, kReadWait);
    }
    offset = std::max(offset, firstOffset);
    // Finds the first chunk starting after offset; the one before it holds offset. Stepping back
    // is valid because offset now lies between firstOffset, the front chunk's start, and
    // endOffset.
    auto chunk = std::upper_bound(chunks.begin(), chunks.end(), offset,
                                  [](uint64_t value, const Chunk& c) { return value < c.start; });
    --chunk;
    std::size_t copied = 0;
    for (; chunk != chunks.end() && copied < destination.size(); ++chunk) {
        // Non-zero only in the first chunk visited; chunks are contiguous, so offset then equals
        // each next chunk's start.
        const std::size_t within = static_cast<std::size_t>(offset - chunk->start);
        const std::size_t n = std::min(chunk->bytes.size() - within, destination.size() - copied);
        std::memcpy(destination.data() + copied, chunk->bytes.data() + within, n);
        copied += n;
        offset += n;
    }
    return copied;
}

std::vector<uint8_t> StreamArchive::copy(uint64_t from, uint64_t to) const {
    std::lock_guard lock(mutex);
    // Parts outside the window are cut off silently, so the result may be shorter than asked for,
    // or empty.
    from = std::max(from, firstOffset);
    to = std::min(to, endOffset);
    std::vector<uint8_t> result;
    if (from >= to) return result;
    result.reserve(static_cast<std::size_t>(to - from));
    for (const Chunk& chunk : chunks) {
        const uint64_t chunkEnd = chunk.start + chunk.bytes.size();
        if (chunkEnd <= from) continue;
        if (chunk.start >= to) break;
        // Takes the overlap of range and chunk: for [65000, 66000) over two full chunks from 0,
        // 536 bytes come from the first and 464 from the second.
        const uint64_t a = std::max(from, chunk.start);
        const uint64_t b = std::min(to, chunkEnd);
        const auto begin = chunk.bytes.begin() + static_cast<std::ptrdiff_t>(a - chunk.start);
        result.insert(result.end(), begin, begin + static_cast<std::ptrdiff_t>(b - a));
    }
    return result;
}

std::vector<StreamArchive::Title> StreamArchive::titles() const {
    std::lock_guard lock(mutex);
    return {titleList.begin(), titleList.end()};
}

StreamArchive::Title StreamArchive::titleAt(uint64_t offset) const {
    std::lock_guard lock(mutex);
    Title result{endOffset, {}, false};
    for (const Title& title : titleList) {
        // Stopping early relies on titles being in offset order, which holds because endOffset
        // never shrinks. Of several at one offset the latest wins.
        if (title.offset > offset) break;
        result = title;
    }
    return result;
}

void StreamArchive::close() {
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

uint64_t StreamArchive::first() const {
    std::lock_guard lock(mutex);
    return firstOffset;
}

uint64_t StreamArchive::end() const {
    std::lock_guard lock(mutex);
    return endOffset;
}

}  // namespace velm
