/*
 * Checks the demo synthesizer twice: directly, by measuring loudness in chosen time windows of the
 * rendered piece, and through the worker of an AudioSource, whose left ring must match a fresh
 * synth sample for sample. Both rely on the piece being deterministic from its first sample.
 */
#include "audio/AudioSource.h"
#include "audio/DemoSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace velm {
namespace {

// Root mean square over the half-open range [from, to); `to` must be greater than `from`, or the
// division is by zero.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

TEST(DemoSynthTest, FullBarsCarryTheBeatAndTheBreakdownOnlyPadArpAndRiser) {
    DemoSynth synth;
    constexpr std::size_t kRate = DemoSynth::kRate;
    // 34 seconds reach past second 32, where the beat returns after the breakdown.
    std::vector<float> mono(34 * kRate), left(mono.size()), right(mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const DemoSynth::Frame f = synth.next();
        mono[i] = f.mono;
        left[i] = f.left;
        right[i] = f.right;
        ASSERT_LE(std::abs(f.mono), 1.0f);
        ASSERT_LE(std::abs(f.left), 1.0f);
        ASSERT_LE(std::abs(f.right), 1.0f);
    }
    // The kick's first 30 ms of every beat: loud in full bars, absent in the breakdown.
    const auto kickRms = [&](double second) { return rms(mono, std::size_t(second * kRate), std::size_t((second + 0.03) * kRate)); };
    EXPECT_GT(kickRms(0.0), 0.3);
    EXPECT_GT(kickRms(23.5), 0.3);
    EXPECT_LT(kickRms(26.0), 0.15);
    EXPECT_GT(kickRms(32.0), 0.3);
    // The riser grows through the breakdown.
    EXPECT_GT(rms(mono, 31 * kRate, 32 * kRate), rms(mono, 25 * kRate, 26 * kRate));
    // Left and right differ only by hi-hat and arpeggio balance.
    EXPECT_NE(left[1000], right[1000]);
    EXPECT_LT(std::abs(left[1000] - right[1000]), 0.2f);
}

TEST(DemoSynthTest, WorkerWritesThePieceFromItsStartIntoAllRings) {
    auto source = std::make_unique<AudioSource>(demoWorker);
    while (source->shared.mono.writePos.load() < 2400) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(source->shared.status.load(), kStatusRunning);
    EXPECT_EQ(source->shared.sampleRate.load(), 48000u);
    EXPECT_EQ(source->shared.currentSourceName(), "Demo-Signal");
    EXPECT_TRUE(source->shared.stereo.load());
    // readLatest fills the whole vector, so the part before the first written sample is expected
    // to be zeros.
    std::vector<float> ring(kRingLength);
    source->shared.left.readLatest(ring);
    source.reset();
    std::size_t first = 0;
    while (first < ring.size() && ring[first] == 0.0f) ++first;
    // At least the 2400 samples waited for above must follow the leading silence.
    ASSERT_LE(first, ring.size() - 2400);
    DemoSynth synth;
    // The fresh synth is aligned with the first nonzero sample, which works only while the ring
    // still holds the start of the piece and that start is not zero.
    for (std::size_t i = first; i < ring.size(); ++i) ASSERT_EQ(ring[i], synth.next().left) << i;
}

}  // namespace
}  // namespace velm
