/*
 * Checks the sample ring that carries audio from one writer to its readers, the interleaved push
 * that fills the mono, left and right rings of a shared block, and the source that runs a capture
 * worker. Most samples encode their own position, so a shifted, lost or torn copy shows up as a
 * wrong number. Data goes in through write() or pushInterleaved() and comes back through
 * readLatest(), which puts the newest samples last. The single-threaded tests compare exact
 * contents, the threaded ones check unbroken runs and a clean join.
 */
#include "audio/AudioSource.h"
#include "audio/CaptureShared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace velm {
namespace {

// Counts up from 1 by default, so no sample equals the 0 that the ring puts in front of a short
// history.
std::vector<float> ramp(std::size_t count, float first = 1.0f) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// The fill of -7 occurs in no ramp, so a slot that readLatest() leaves alone can be told from one
// it zeroes.
std::vector<float> latest(const CaptureRing& ring, std::size_t count, float fill = -7.0f) {
    std::vector<float> out(count, fill);
    ring.readLatest(out);
    return out;
}

TEST(SampleRingTest, ShortHistoryIsZeroFilledInFront) {
    auto shared = std::make_unique<CaptureShared>();
    const auto values = ramp(100);
    shared->mono.write(values.data(), values.size());
    const auto out = latest(shared->mono, 2048);
    // 2048 requested less 100 written leaves 1948 zeros in front.
    for (std::size_t i = 0; i < 1948; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(out[1948 + i], values[i]) << i;
}

TEST(SampleRingTest, WrappedRingReturnsNewestInOrderAndLeavesTheTailOfALongDestination) {
    auto shared = std::make_unique<CaptureShared>();
    // 5000 samples more than the ring holds: the first 5000 are overwritten, and the oldest
    // survivor is values[5000].
    const auto values = ramp(kRingLength + 5000);
    for (std::size_t done = 0; done < values.size(); done += 300) {
        // The last block is cut to what remains, so the write never reads past the end of the
        // ramp.
        shared->mono.write(values.data() + done, std::min<std::size_t>(300, values.size() - done));
    }
    const auto out = latest(shared->mono, kRingLength + 10);
    for (std::size_t i = 0; i < kRingLength; ++i) ASSERT_EQ(out[i], values[5000 + i]) << i;
    for (std::size_t i = kRingLength; i < out.size(); ++i) EXPECT_EQ(out[i], -7.0f);
}

TEST(SampleRingTest, PushSplitsIntoChunksAndMixesChannels) {
    struct Case {
        std::size_t channels;
        bool stereo;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{6, true}}) {
        SCOPED_TRACE(c.channels);
        auto shared = std::make_unique<CaptureShared>();
        constexpr std::size_t kFrames = 1300;
        std::vector<float> data(kFrames * c.channels);
        for (std::size_t f = 0; f < kFrames; ++f) {
            // Frame 5 of six channels holds 5, 1005, 2005 up to 5005, so a value names both its
            // frame and its channel.
            for (std::size_t ch = 0; ch < c.channels; ++ch) data[f * c.channels + ch] = float(f) + 1000.0f * float(ch);
        }
        pushInterleaved(*shared, data.data(), kFrames, c.channels);
        for (const CaptureRing* ring : {&shared->mono, &shared->left, &shared->right}) {
            EXPECT_EQ(ring->writePos.load(), kFrames);
            EXPECT_EQ(ring->pendingEnd.load(), kFrames);
        }
        EXPECT_EQ(shared->stereo.load(), c.stereo);
        const auto mono = latest(shared->mono, kFrames);
        const auto left = latest(shared->left, kFrames);
        const auto right = latest(shared->right, kFrames);
        // Mean of the channel offsets: 1000 * (6 - 1) / 2 = 2500 for six channels, 0 for one.
        const float channelMean = 1000.0f * float(c.channels - 1) / 2.0f;
        for (std::size_t f = 0; f < kFrames; ++f) {
            ASSERT_FLOAT_EQ(mono[f], float(f) + channelMean) << f;
            ASSERT_EQ(left[f], float(f)) << f;
            // With one channel the right ring repeats the left. With six, the first two channels
            // feed left and right, while mono averages all six.
            ASSERT_EQ(right[f], float(f) + (c.channels > 1 ? 1000.0f : 0.0f)) << f;
        }
    }
}

TEST(SampleRingTest, EmptyPushChangesNothing) {
    auto shared = std::make_unique<CaptureShared>();
    const float data[4] = {1, 2, 3, 4};
    // Null data, zero frames and zero channels are each tried alone, with the other arguments
    // valid.
    pushInterleaved(*shared, nullptr, 2, 2);
    pushInterleaved(*shared, data, 0, 2);
    pushInterleaved(*shared, data, 2, 0);
    EXPECT_EQ(shared->mono.writePos.load(), 0u);
    EXPECT_FALSE(shared->stereo.load());
    EXPECT_EQ(shared->sampleRate.load(), 48000u);
    EXPECT_EQ(shared->status.load(), kStatusStarting);
}

// The writer writes its absolute positions (plus one); every copy a reader accepts must be zeros
// followed by one unbroken run of consecutive positions. Run under ThreadSanitizer as well.
TEST(SampleRingTest, ConcurrentWriterNeverYieldsATornCopy) {
    auto shared = std::make_unique<CaptureShared>();
    // Whole blocks are written, so the last value is 2084 * 480 = 1000320, slightly above this
    // total and still exact.
    constexpr std::uint64_t kTotal = 1'000'000;  // below 2^24, exact in float
    std::atomic<bool> done{false};
    // The writer delivers blocks like an audio callback, only far faster than real time. An unpaced
    // writer could lap a descheduled reader on all eight tries, which the ring allows by design.
    std::thread writer([&] {
        float block[480];
        for (std::uint64_t written = 0; written < kTotal; written += 480) {
            for (std::size_t i = 0; i < 480; ++i) block[i] = float(written + i + 1);
            shared->mono.write(block, 480);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        done = true;
    });
    std::vector<float> out(2048);
    std::size_t checked = 0;
    std::size_t torn = 0;
    while (!done.load()) {
        shared->mono.readLatest(out);
        // Written values start at 1, so leading zeros can only mean that fewer than 2048 samples
        // existed when the copy was made.
        std::size_t first = 0;
        while (first < out.size() && out[first] == 0.0f) ++first;
        for (std::size_t i = first; i < out.size(); ++i) {
            if (out[i] != out[first] + float(i - first)) {
                ++torn;
                break;
            }
        }
        ++checked;
    }
    writer.join();
    // Without a single checked copy, a torn count of 0 would prove nothing.
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(torn, 0u);
}

void countingWorker(std::stop_token stop, CaptureShared& shared) {
    shared.setSourceName("Zähler");
    shared.status = kStatusRunning;
    const float one = 1.0f;
    while (!stop.stop_requested()) {
        shared.mono.write(&one, 1);
        std::this_thread::yield();
    }
}

TEST(SampleRingTest, AudioSourceRunsItsWorkerUntilDestroyed) {
    auto source = std::make_unique<AudioSource>(countingWorker);
    while (source->shared.mono.writePos.load() < 100) std::this_thread::yield();
    // The worker sets its name and status before its first write, so once samples have arrived
    // both can be checked.
    EXPECT_EQ(source->shared.currentSourceName(), "Zähler");
    EXPECT_EQ(source->shared.status.load(), kStatusRunning);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(source.get()) % 64, 0u);
    source.reset();  // must join, not hang
}

}  // namespace
}  // namespace velm
