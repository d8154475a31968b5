// The output equalizer: bypass when flat or off, the automatic preamp, clamping and rate changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "playback/Equalizer.h"

namespace velm {
namespace {

using Gains = std::array<float, Equalizer::kBands>;

std::vector<float> sine(double hz, uint32_t rate, size_t frames, size_t channels, double amplitude = 1.0) {
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
        for (size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

// Runs the signal through the equalizer in blocks of 512 frames, as the engine does.
std::vector<float> run(Equalizer& eq, std::vector<float> samples, size_t channels, uint32_t rate) {
    // The samples come in by value and are processed in place, so the caller's input stays intact
    // for comparison. The last block may be short: 4800 frames make nine full blocks and one of
    // 192.
    const size_t frames = samples.size() / channels;
    for (size_t at = 0; at < frames; at += 512) {
        eq.process(samples.data() + at * channels, std::min<size_t>(512, frames - at), channels, rate);
    }
    return samples;
}

// `from` counts interleaved samples, not frames; the tests pass half the size to skip the time the
// filters need to settle.
float peakAfter(const std::vector<float>& samples, size_t from) {
    float peak = 0;
    for (size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// A sine of amplitude A has a mean square of A * A / 2, hence the factor 2. This holds only for a
// pure sine over many periods, and `from` must lie below the size.
double amplitudeAfter(const std::vector<float>& samples, size_t from) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(2.0 * sum / static_cast<double>(samples.size() - from));
}

Gains oneBand(size_t band, float db) {
    Gains g{};
    g[band] = db;
    return g;
}

TEST(Equalizer, FlatOrDisabledPassesTheBlockUntouched) {
    struct Case {
        Gains gains;
        bool enabled;
    };
    // All gains zero, gains of at most 0.05 dB that still count as flat, and a real boost that is
    // switched off.
    const Case cases[] = {{Gains{}, true}, {Gains{0.05f, -0.05f, 0.04f}, true}, {oneBand(5, 12.0f), false}};
    const std::vector<float> in = sine(1000, 48000, 4800, 2);
    for (const Case& c : cases) {
        Equalizer eq;
        eq.setGains(c.gains, c.enabled);
        EXPECT_EQ(run(eq, in, 2, 48000), in);
        EXPECT_FALSE(eq.isActive());
        EXPECT_EQ(eq.preampGain(), 1.0f);
    }
}

// A boost of 12 dB multiplies by 3.98, so the preamp has to be 10^(-12/20) = 0.251 for the product
// to come back to 1.
TEST(Equalizer, ABoostedBandLowersThePreampSoAFullScaleSineStaysBelowClipping) {
    for (size_t band : {size_t{2}, size_t{5}, size_t{8}}) {
        Equalizer eq;
        eq.setGains(oneBand(band, 12.0f), true);
        const double hz = Equalizer::kFrequencies[band];
        const std::vector<float> out = run(eq, sine(hz, 48000, 48000, 2), 2, 48000);
        EXPECT_TRUE(eq.isActive());
        EXPECT_NEAR(eq.preampGain(), std::pow(10.0f, -12.0f / 20.0f), 0.01f) << hz;
        // The sine's amplitude (from its RMS; sampled peaks of 8 kHz miss the crest) stays at full scale.
        EXPECT_NEAR(amplitudeAfter(out, out.size() / 2), 1.0, 0.005) << hz;
        // The small margin above 1 allows for float rounding.
        EXPECT_LE(peakAfter(out, out.size() / 2), 1.0001f) << hz;
    }
}

TEST(Equalizer, CutsAloneKeepThePreampAtOne) {
    Equalizer eq;
    Gains cuts{};
    cuts.fill(-6.0f);
    cuts[5] = -12.0f;
    eq.setGains(cuts, true);
    const std::vector<float> out = run(eq, sine(1000, 48000, 48000, 1), 1, 48000);
    EXPECT_EQ(eq.preampGain(), 1.0f);
    // A cut of 12 dB leaves 0.25 of full scale, whereas 6 dB would leave 0.5, so this bound tells
    // the deeper cut from its neighbours.
    EXPECT_LT(peakAfter(out, out.size() / 2), 0.3f);
}

TEST(Equalizer, GainsAreClampedToTwelveDecibels) {
    const std::vector<float> in = sine(250, 48000, 9600, 2, 0.3);
    Equalizer over, limit, under, floor;
    over.setGains(oneBand(3, 20.0f), true);
    limit.setGains(oneBand(3, 12.0f), true);
    under.setGains(oneBand(3, -30.0f), true);
    floor.setGains(oneBand(3, -12.0f), true);
    // Exact equality works because clamped gains must lead to the same filters as the limit
    // itself, and each equalizer starts fresh.
    EXPECT_EQ(run(over, in, 2, 48000), run(limit, in, 2, 48000));
    EXPECT_EQ(run(under, in, 2, 48000), run(floor, in, 2, 48000));
}

TEST(Equalizer, BandsAboveNyquistMoveBelowIt) {
    const Gains top = oneBand(9, 12.0f);
    // At 22050 Hz the highest possible frequency is 11025 Hz, so the top band is expected at 0.45
    // of the rate, 9922.5 Hz. At 44100 Hz that limit is 19845 Hz and the band stays at 16000 Hz.
    EXPECT_NEAR(Equalizer::responseDb(top, 0.45f * 22050.0f, 22050.0f), 12.0f, 0.05f);
    EXPECT_NEAR(Equalizer::responseDb(top, 16000.0f, 44100.0f), 12.0f, 0.05f);
    EXPECT_NEAR(Equalizer::responseDb(top, 16000.0f, 48000.0f), 12.0f, 0.05f);
    EXPECT_EQ(Equalizer::responseDb(Gains{}, 1000.0f, 48000.0f), 0.0f);
}

TEST(Equalizer, ARateChangeRedesignsWithTheSameGains) {
    const Gains gains = oneBand(4, 9.0f);
    Equalizer moved, fresh;
    moved.setGains(gains, true);
    fresh.setGains(gains, true);
    run(moved, sine(500, 48000, 4800, 2), 2, 48000);
    const std::vector<float> in = sine(500, 44100, 44100, 2);
    const std::vector<float> a = run(moved, in, 2, 44100);
    const std::vector<float> b = run(fresh, in, 2, 44100);
    // One equalizer still carries state from the 48 kHz run, so only the second half is compared,
    // and with a tolerance.
    for (size_t i = a.size() / 2; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4f) << i;
}

TEST(Equalizer, AnEmptyBlockStillDesignsTheFilters) {
    Equalizer eq;
    eq.setGains(oneBand(5, 6.0f), true);
    float unused = 0.5f;
    eq.process(&unused, 0, 2, 48000);
    EXPECT_TRUE(eq.isActive());
    // A boost of 6 dB calls for a preamp of about 0.5, so this shows that the design ran although
    // no frame was passed.
    EXPECT_LT(eq.preampGain(), 0.6f);
    EXPECT_EQ(unused, 0.5f);
}

TEST(Equalizer, ChannelsBeyondEightPassUnfiltered) {
    Equalizer eq;
    eq.setGains(oneBand(5, 12.0f), true);
    const std::vector<float> in = sine(1000, 48000, 2048, 10);
    const std::vector<float> out = run(eq, in, 10, 48000);
    for (size_t i = 0; i < 2048; ++i) {
        // Exact equality means that the preamp must leave these channels alone too, not just the
        // filters.
        ASSERT_EQ(out[i * 10 + 9], in[i * 10 + 9]);
        ASSERT_EQ(out[i * 10 + 8], in[i * 10 + 8]);
    }
    // Frame 1000 is 20.83 periods into the sine, where the input is well away from zero, so a
    // filtered first channel shows a difference.
    EXPECT_NE(out[1000 * 10], in[1000 * 10]);
}

}  // namespace
}  // namespace velm
