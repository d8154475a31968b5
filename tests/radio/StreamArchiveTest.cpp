// The stream archive: chunk layout, trimming of bytes and titles, the blocking read and its three
// ways out, copies and the title lookups.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "radio/StreamArchive.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

// Byte i of the stream is i mod 251, so any copy shows where it came from.
std::vector<uint8_t> streamBytes(uint64_t from, size_t count) {
    std::vector<uint8_t> bytes(count);
    // The modulus 251 does not divide the chunk size: 65536 mod 251 is 25, so a byte taken from
    // the same place one chunk too early or too late has a different value.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((from + i) % 251);
    return bytes;
}

// Starts the pattern at the archive's own end, so the byte at offset n is n mod 251 however the
// appends were split. Tests that fill an archive this way can compare a read with streamBytes of
// the same offset.
void appendNext(StreamArchive& archive, size_t count) {
    archive.append(streamBytes(archive.end(), count));
}

TEST(StreamArchive, ChunksAreFixedBlocksOf64KiB) {
    StreamArchive archive(1 << 30);
    appendNext(archive, 200000);
    ASSERT_EQ(archive.chunks.size(), 4u);
    const uint64_t starts[] = {0, 65536, 131072, 196608};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(archive.chunks[i].start, starts[i]);
    EXPECT_EQ(archive.chunks.back().bytes.size(), 3392u);
    EXPECT_EQ(archive.endOffset, 200000u);
    EXPECT_EQ(archive.firstOffset, 0u);
}

TEST(StreamArchive, TrimsWholeChunksOnlyWhileAboveCapacity) {
    struct Case {
        uint64_t capacity;
        std::vector<size_t> appends;
        uint64_t first;
        uint64_t held;
    };
    // Whole chunks go from the front until the held bytes fit or one chunk is left. 200000 bytes
    // first shrink to 134464, still above 131072, so a second chunk goes and 68928 remain. Of
    // 70000 bytes with a capacity of 1000, 4464 stay because they are in the last chunk.
    const Case cases[] = {
        {131072, {150000}, 65536, 84464},
        {131072, {200000}, 131072, 68928},
        {131072, {100, 70000, 70000, 60000}, 131072, 200100 - 131072},
        {1000, {5000}, 0, 5000},          // smaller than one chunk: the only chunk stays
        {1000, {70000}, 65536, 70000 - 65536},
        {0, {1}, 0, 1},
    };
    for (const Case& c : cases) {
        StreamArchive archive(c.capacity);
        for (size_t n : c.appends) appendNext(archive, n);
        EXPECT_EQ(archive.firstOffset, c.first) << c.capacity;
        EXPECT_EQ(archive.endOffset - archive.firstOffset, c.held) << c.capacity;
        EXPECT_FALSE(archive.chunks.empty());
        EXPECT_EQ(archive.chunks.front().start, archive.firstOffset);
    }
}

TEST(StreamArchive, KeepsTheTitlePlayingAtTheOldestByte) {
    StreamArchive archive(131072);
    archive.addTitle("T1");
    appendNext(archive, 70000);
    archive.addTitle("T2");
    appendNext(archive, 70000);
    archive.addTitle("T3");
    EXPECT_EQ(archive.firstOffset, 65536u);
    EXPECT_EQ(archive.titles().size(), 3u);  // titles are trimmed by an append only
    // 134464 bytes would be held from 65536, so a second chunk goes. T2 began at 70000, before the
    // new oldest byte 131072, but plays on until T3 at 140000 and therefore stays; T1 ended at
    // 70000 and goes.
    appendNext(archive, 60000);
    EXPECT_EQ(archive.firstOffset, 131072u);
    const auto titles = archive.titles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].text, "T2");
    EXPECT_EQ(titles[0].offset, 70000u);
    EXPECT_EQ(titles[1].text, "T3");
    EXPECT_EQ(titles[1].offset, 140000u);
}

TEST(StreamArchive, RepeatedTitlesAndTheFirstTitlesUnknownStart) {
    StreamArchive archive(1 << 20);
    archive.addTitle("T1");
    appendNext(archive, 10);
    archive.addTitle("T1");  // a repeat keeps its first offset
    archive.addTitle("T2");
    appendNext(archive, 10);
    // A repeat is judged against the newest title alone, so T1 after T2 becomes a new entry at
    // offset 20.
    archive.addTitle("T1");
    const auto titles = archive.titles();
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0].offset, 0u);
    EXPECT_FALSE(titles[0].startKnown);
    EXPECT_EQ(titles[1].offset, 10u);
    EXPECT_TRUE(titles[1].startKnown);
    EXPECT_EQ(titles[2].text, "T1");
    EXPECT_EQ(titles[2].offset, 20u);
    EXPECT_TRUE(titles[2].startKnown);
}

TEST(StreamArchive, ATitleFloodKeepsTheNewestTitlesOnly) {
    StreamArchive archive(1 << 20);
    // 5000 x 16 = 80000 bytes stay well below the capacity, so no title is lost to byte trimming
    // and the cap alone decides. No text repeats, so each call adds an entry.
    for (int i = 0; i < 5000; ++i) {
        archive.addTitle("Titel " + std::to_string(i));
        appendNext(archive, 16);
    }
    const auto titles = archive.titles();
    ASSERT_EQ(titles.size(), StreamArchive::kMaxTitles);
    EXPECT_EQ(titles.back().text, "Titel 4999");
    EXPECT_EQ(titles.front().text, "Titel " + std::to_string(5000 - StreamArchive::kMaxTitles));
}

TEST(StreamArchive, ReadSkipsTrimmedBytesAndCrossesChunks) {
    StreamArchive archive(131072);
    appendNext(archive, 200000);
    std::atomic<bool> cancel{false};
    uint64_t offset = 10;
    std::vector<uint8_t> buffer(100000);
    // Offset 10 has been trimmed, so the read moves up to 131072, the oldest byte held, and
    // returns the 68928 bytes there without waiting to fill the buffer of 100000.
    const size_t got = archive.read(offset, buffer, cancel);
    EXPECT_EQ(got, 200000u - 131072u);
    EXPECT_EQ(offset, 200000u);
    buffer.resize(got);
    EXPECT_EQ(buffer, streamBytes(131072, got));

    StreamArchive big(1 << 20);
    appendNext(big, 200000);
    // The range 65000..66000 crosses the boundary at 65536: 536 bytes come from the first chunk
    // and 464 from the second.
    offset = 65000;
    buffer.assign(1000, 0);
    EXPECT_EQ(big.read(offset, buffer, cancel), 1000u);
    EXPECT_EQ(offset, 66000u);
    EXPECT_EQ(buffer, streamBytes(65000, 1000));
}

// A read of up to 100 bytes from `offset` on a thread of its own.
std::future<std::size_t> readLater(StreamArchive& archive, uint64_t offset, const std::atomic<bool>& cancel) {
    // The async policy matters: a deferred task would not start before get(), and wait_for would
    // report deferred instead of timeout. The archive and the flag are captured by reference, so
    // callers declare them before the future, whose destructor waits for the thread.
    return std::async(std::launch::async, [&archive, offset, &cancel] {
        uint64_t at = offset;
        std::vector<uint8_t> buffer(100);
        return archive.read(at, buffer, cancel);
    });
}

TEST(StreamArchive, ReadAtTheEndWaitsForBytesCloseOrCancel) {
    {
        StreamArchive archive(1 << 20);
        appendNext(archive, 10);
        std::atomic<bool> cancel{false};
        auto reader = readLater(archive, 10, cancel);
        EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
        appendNext(archive, 5);
        EXPECT_EQ(reader.get(), 5u);
    }
    {
        StreamArchive archive(1 << 20);
        std::atomic<bool> cancel{false};
        auto reader = readLater(archive, 0, cancel);
        EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
        archive.close();
        EXPECT_EQ(reader.get(), 0u);
    }
    {
        // No notification at all: the cancel flag is seen by the 50 ms polls.
        StreamArchive archive(1 << 20);
        std::atomic<bool> cancel{false};
        auto reader = readLater(archive, 0, cancel);
        EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
        cancel = true;
        ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(reader.get(), 0u);
    }
}

TEST(StreamArchive, ReadersDrainWhatIsHeldAfterClose) {
    StreamArchive archive(1 << 20);
    appendNext(archive, 300);
    archive.close();
    // The flag is set from the start and the archive is closed, yet held bytes are handed out
    // first: 200, then the remaining 100. Zero comes back once nothing is left at the offset.
    std::atomic<bool> cancel{true};
    uint64_t offset = 0;
    std::vector<uint8_t> buffer(200);
    EXPECT_EQ(archive.read(offset, buffer, cancel), 200u);
    EXPECT_EQ(archive.read(offset, buffer, cancel), 100u);
    EXPECT_EQ(archive.read(offset, buffer, cancel), 0u);
}

TEST(StreamArchive, CopyCutsTheRangeToWhatIsHeld) {
    StreamArchive archive(131072);
    appendNext(archive, 200000);  // holds 131072..200000
    struct Case {
        uint64_t from, to, start, size;
    };
    // Both ends are cut to the held range, with `to` exclusive: 0..140000 becomes 131072..140000,
    // 8928 bytes. An empty, reversed or wholly trimmed range, or one starting at the end, gives no
    // bytes, and `start` is then unused.
    const Case cases[] = {
        {140000, 140100, 140000, 100},
        {0, 140000, 131072, 140000 - 131072},
        {190000, 300000, 190000, 10000},
        {150000, 150000, 0, 0},
        {150000, 140000, 0, 0},
        {0, 100000, 0, 0},
        {200000, 300000, 0, 0},
    };
    for (const Case& c : cases) {
        const auto bytes = archive.copy(c.from, c.to);
        EXPECT_EQ(bytes.size(), c.size) << c.from << ".." << c.to;
        if (c.size > 0) {
            EXPECT_EQ(bytes, streamBytes(c.start, c.size));
        }
    }
}

TEST(StreamArchive, TitleAtFindsTheNewestTitleAtOrBefore) {
    StreamArchive archive(1 << 20);
    appendNext(archive, 100);
    StreamArchive::Title none = archive.titleAt(50);
    EXPECT_EQ(none.text, "");
    EXPECT_FALSE(none.startKnown);
    EXPECT_EQ(none.offset, 100u);
    archive.addTitle("A");
    appendNext(archive, 100);
    archive.addTitle("B");
    appendNext(archive, 100);
    // A covers 100..199 and B everything from 200, even 100000, which is beyond the archive's end
    // at 300. Offset 50 lies before the first title and gets none.
    EXPECT_EQ(archive.titleAt(50).text, "");
    EXPECT_EQ(archive.titleAt(100).text, "A");
    EXPECT_EQ(archive.titleAt(199).text, "A");
    EXPECT_EQ(archive.titleAt(200).text, "B");
    EXPECT_EQ(archive.titleAt(100000).text, "B");
}

}  // namespace
}  // namespace velm
