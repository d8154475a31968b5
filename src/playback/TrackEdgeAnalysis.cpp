#include "playback/TrackEdgeAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio/Fft.h"
#include "playback/AudioDecoding.h"

namespace velm {
namespace {

constexpr std::size_t kMinSamples = 4096;
constexpr std::size_t kFrameSize = 1024;
constexpr double kReferenceRate = 44100.0;
constexpr double kReferenceHop = 512.0;
constexpr double kAudibleRms = 0.00316;    // about -50 dBFS
constexpr double kTopHz = 8000.0;
constexpr double kLowBandHz = 150.0;
constexpr float kLogCompression = 1000.0f;
constexpr double kNormalisationSeconds = 0.2;
constexpr double kLowBandWeight = 2.0;
constexpr double kFastestBpm = 180.0;
constexpr double kSlowestBpm = 70.0;
constexpr double kPreferredBpm = 120.0;
constexpr double kPreferenceOctaves = 0.7;
constexpr double kConfidenceScale = 2.5;
constexpr double kPeriodSpan = 0.015;      // the period search covers the lag +- 1.5 %
constexpr double kPeriodStep = 0.0005;
constexpr double kPhaseStep = 0.25;        // frames

struct SoundBounds {
    std::size_t first = 0;
    std::size_t last = 0;
};

// First and last block of `hop` samples whose RMS reaches the audibility threshold; first == frames
// when nothing before frame `frames` is audible.
SoundBounds soundBounds(std::span<const float> samples, std::size_t hop, std::size_t frames) {
    SoundBounds bounds{frames, 0};
    const std::size_t blocks = samples.size() / hop;
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t end = std::min((k + 1) * hop, samples.size());
        double sum = 0;
        for (std::size_t i = k * hop; i < end; ++i) sum += double(samples[i]) * double(samples[i]);
        if (std::sqrt(sum / double(end - k * hop)) < kAudibleRms) continue;
        bounds.first = std::min(bounds.first, k);
        bounds.last = k;
    }
    return bounds;
}

struct Envelopes {
    std::vector<float> flux;  // positive change of the log spectrum up to 8 kHz
    std::vector<float> low;   // the same up to 150 Hz
};

Envelopes onsetEnvelopes(std::span<const float> samples, std::uint32_t rate, std::size_t hop, std::size_t frames) {
    const std::size_t top = std::min<std::size_t>(std::size_t(kTopHz * kFrameSize / rate), kFrameSize / 2);
    const std::size_t lowTop = std::max<std::size_t>(std::size_t(kLowBandHz * kFrameSize / rate), 2);
    std::vector<float> window(kFrameSize);
    for (std::size_t i = 0; i < kFrameSize; ++i) {
        window[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFrameSize)));
    }
    Fft fft(kFrameSize);
    std::vector<float> frame(kFrameSize);
    std::vector<std::complex<float>> bins(kFrameSize / 2 + 1);
    std::vector<float> previous(top + 1, 0.0f);
    Envelopes envelopes{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (std::size_t k = 0; k < frames; ++k) {
        const float* at = samples.data() + k * hop;
        for (std::size_t i = 0; i < kFrameSize; ++i) frame[i] = at[i] * window[i];
        fft.forwardReal(frame, bins);
        float flux = 0;
        float low = 0;
        for (std::size_t j = 1; j <= top; ++j) {
            const float level = std::log(1.0f + kLogCompression * std::abs(bins[j]));
            const float rise = std::max(0.0f, level - previous[j]);
            previous[j] = level;
            flux += rise;
            if (j <= lowTop) low += rise;
        }
        if (k == 0) continue;  // no predecessor to rise from
        envelopes.flux[k] = flux;
        envelopes.low[k] = low;
    }
    return envelopes;
}

// Each value minus the mean of its neighbourhood of +-reach frames, cut at 0.
void normaliseLocally(std::vector<float>& values, std::size_t reach) {
    std::vector<double> prefix(values.size() + 1, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) prefix[i + 1] = prefix[i] + values[i];
    for (std::size_t j = 0; j < values.size(); ++j) {
        const std::size_t from = j >= reach ? j - reach : 0;
        const std::size_t to = std::min(j + reach, values.size() - 1);
        const double mean = (prefix[to + 1] - prefix[from]) / double(to - from + 1);
        values[j] = float(std::max(0.0, double(values[j]) - mean));
    }
}

double sum(const std::vector<float>& values) {
    double total = 0;
    for (float v : values) total += v;
    return total;
}

double autocorrelation(const std::vector<float>& e, std::size_t lag) {
    double total = 0;
    for (std::size_t i = 0; i + lag < e.size(); ++i) total += double(e[i]) * double(e[i + lag]);
    return total / double(e.size() - lag);
}

// The envelope read at fractional frame t, linearly between its neighbours.
double readAt(const std::vector<float>& e, double t) {
    const auto i = static_cast<std::size_t>(t);
    const double f = t - double(i);
    return double(e[i]) * (1.0 - f) + double(e[i + 1]) * f;
}

struct Grid {
    double period = 0;  // frames
    double phase = 0;   // frames
};

// The beat period near `lag` and the phase whose beats land on the most onset energy.
Grid beatGrid(const std::vector<float>& e, double lag) {
    const double frames = double(e.size());
    Grid best;
    double bestScore = -1;
    const int steps = int(std::lround(2.0 * kPeriodSpan / kPeriodStep));
    for (int s = 0; s <= steps; ++s) {
        const double period = lag * (1.0 - kPeriodSpan + kPeriodStep * s);
        for (double phase = 0; phase < period; phase += kPhaseStep) {
            double score = 0;
            for (double t = phase; t + 1 < frames; t += period) score += readAt(e, t);
            if (score > bestScore) {
                bestScore = score;
                best = {period, phase};
            }
        }
    }
    return best;
}

}  // namespace

BeatInfo trackBeats(std::span<const float> samples, std::uint32_t rate) {
    const std::size_t n = samples.size();
    if (rate == 0 || n < kMinSamples) return {};
    const auto hop = static_cast<std::size_t>(std::lround(kReferenceHop * rate / kReferenceRate));
    if (hop == 0 || hop > n) return {};
    const double hopTime = double(hop) / rate;
    const std::size_t frames = (n - kFrameSize) / hop;

    BeatInfo info;
    const SoundBounds bounds = soundBounds(samples, hop, frames);
    if (bounds.first == frames) return {};
    info.firstSound = hopTime * double(bounds.first);
    info.lastSound = hopTime * double(bounds.last + 1);

    Envelopes envelopes = onsetEnvelopes(samples, rate, hop, frames);
    const auto reach = std::max<std::size_t>(1, std::size_t(kNormalisationSeconds / hopTime));
    normaliseLocally(envelopes.flux, reach);
    normaliseLocally(envelopes.low, reach);
    const double fluxSum = sum(envelopes.flux);
    const double lowSum = sum(envelopes.low);
    const float lowScale = lowSum > 1e-9 ? float(fluxSum / lowSum) : 0.0f;
    std::vector<float> combined(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        envelopes.low[i] *= lowScale;
        combined[i] = envelopes.flux[i] + float(kLowBandWeight) * envelopes.low[i];
    }

    const auto shortest = static_cast<std::size_t>(std::floor(60.0 / (kFastestBpm * hopTime)));
    const auto longest = static_cast<std::size_t>(std::ceil(60.0 / (kSlowestBpm * hopTime)));
    if (shortest < 2 || frames < 4 * longest) return info;
    std::vector<double> ac(longest + 2, 0.0);
    ac[0] = autocorrelation(combined, 0);
    for (std::size_t d = shortest - 1; d <= longest + 1; ++d) ac[d] = autocorrelation(combined, d);
    if (ac[0] <= 0) return info;

    std::size_t best = shortest;
    double bestWeighted = -1;
    double mean = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        const double tempo = 60.0 / (double(lag) * hopTime);
        const double octaves = std::log2(tempo / kPreferredBpm) / kPreferenceOctaves;
        const double weighted = std::exp(-0.5 * octaves * octaves) * ac[lag];
        if (lag == shortest || weighted > bestWeighted) {
            bestWeighted = weighted;
            best = lag;
        }
        mean += ac[lag];
    }
    mean /= double(longest - shortest + 1);

    double lag = double(best);
    const double y0 = ac[best - 1], y1 = ac[best], y2 = ac[best + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (curvature < 0) lag += std::clamp(0.5 * (y0 - y2) / curvature, -0.5, 0.5);
    info.confidence = std::clamp(kConfidenceScale * (ac[best] - mean) / (ac[0] - mean + 1e-12), 0.0, 1.0);

    const bool bass = std::any_of(envelopes.low.begin(), envelopes.low.end(), [](float v) { return v > 0; });
    const Grid grid = beatGrid(bass ? envelopes.low : combined, lag);
    info.bpm = 60.0 / (grid.period * hopTime);
    const double beat = 60.0 / info.bpm;
    double offset = grid.phase * hopTime + kReferenceHop / rate;
    offset -= std::floor(offset / beat) * beat;
    info.beatOffset = std::max(offset, 0.0);
    return info;
}

TrackEdge analyzeTrackEdge(const std::filesystem::path& path, double start, double length) {
    std::vector<float> mono;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    const auto onFormat = [&](unsigned formatRate, unsigned) {
        const auto expected = static_cast<std::size_t>(std::floor(formatRate * length));
        if (expected > 0) mono.reserve(expected);
    };
    const auto onChunk = [&](const float* frames, std::size_t count) {
        const std::uint32_t width = std::max<std::uint32_t>(channels, 1);
        for (std::size_t f = 0; f < count; ++f) {
            float total = 0;
            for (std::uint32_t c = 0; c < width; ++c) total += frames[f * width + c];
            mono.push_back(total / float(width));
        }
        return true;
    };
    if (!decodeAudioFile(path, rate, channels, onFormat, onChunk, start, length, 0, 0) || rate == 0 || mono.empty()) {
        return {};
    }
    const BeatInfo beats = trackBeats(mono, rate);
    TrackEdge edge;
    edge.bpm = beats.bpm;
    edge.beatOffset = beats.beatOffset;
    edge.confidence = beats.confidence;
    edge.firstSound = beats.firstSound;
    edge.lastSound = beats.lastSound;
    edge.windowStart = start;
    edge.valid = edge.lastSound > 0;
    return edge;
}

}  // namespace velm
