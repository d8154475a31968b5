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
constexpr double kBeatContrastFloor = 1.0;  // standard deviations; noise stays below
constexpr double kFaintRise = 0.08;          // of a frame's magnitude sum, near a beat
constexpr double kPeriodSpan = 0.015;      // the period search covers the lag +- 1.5 %
constexpr double kPeriodStep = 0.0005;
constexpr double kPhaseStep = 0.25;        // frames
constexpr double kSnareFromHz = 1000.0;
constexpr double kSnareToHz = 4000.0;
constexpr std::ptrdiff_t kNearBeat = 5;      // frames around a beat that its onset may spread over
constexpr std::size_t kTempoMultiples = 4;  // a tempo's lag and its multiples up to a bar of 4/4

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
    std::vector<float> flux;   // positive change of the log spectrum up to 8 kHz
    std::vector<float> low;    // the same up to 150 Hz
    std::vector<float> kick;   // positive change of the plain magnitudes up to 150 Hz
    std::vector<float> snare;  // the same from 1 to 4 kHz, above bass notes and below most of the hats
    std::vector<float> rise;   // the same up to 8 kHz
    double level = 0;          // mean magnitude sum of a frame up to 8 kHz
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
    const std::size_t snareFrom = std::size_t(kSnareFromHz * kFrameSize / rate);
    const std::size_t snareTo = std::min(top, std::size_t(kSnareToHz * kFrameSize / rate));
    std::vector<float> previous(top + 1, 0.0f);
    std::vector<float> previousMagnitude(top + 1, 0.0f);
    Envelopes envelopes{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f),
                        std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f),
                        std::vector<float>(frames, 0.0f)};
    for (std::size_t k = 0; k < frames; ++k) {
        const float* at = samples.data() + k * hop;
        for (std::size_t i = 0; i < kFrameSize; ++i) frame[i] = at[i] * window[i];
        fft.forwardReal(frame, bins);
        float flux = 0;
        float low = 0;
        float kick = 0;
        float snare = 0;
        float allRise = 0;
        double magnitudes = 0;
        for (std::size_t j = 1; j <= top; ++j) {
            const float magnitude = std::abs(bins[j]);
            const float level = std::log(1.0f + kLogCompression * magnitude);
            const float rise = std::max(0.0f, level - previous[j]);
            const float plainRise = std::max(0.0f, magnitude - previousMagnitude[j]);
            previous[j] = level;
            previousMagnitude[j] = magnitude;
            flux += rise;
            allRise += plainRise;
            magnitudes += magnitude;
            if (j <= lowTop) {
                low += rise;
                kick += plainRise;
            }
            if (j >= snareFrom && j <= snareTo) snare += plainRise;
        }
        envelopes.level += magnitudes / double(frames);
        if (k == 0) continue;  // no predecessor to rise from
        envelopes.rise[k] = allRise;
        envelopes.flux[k] = flux;
        envelopes.low[k] = low;
        envelopes.kick[k] = kick;
        envelopes.snare[k] = snare;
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

// Mean over the grid's beats of the envelope summed over the kNearBeat frames around each beat.
double meanNearBeats(const std::vector<float>& e, double period, double phase) {
    double total = 0;
    int beats = 0;
    for (double t = phase; t + 1 < double(e.size()); t += period) {
        const auto centre = static_cast<std::ptrdiff_t>(std::lround(t));
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(centre - kNearBeat / 2, 0);
             i <= std::min<std::ptrdiff_t>(centre + kNearBeat / 2, std::ptrdiff_t(e.size()) - 1); ++i) {
            total += e[std::size_t(i)];
        }
        ++beats;
    }
    return beats > 0 ? total / beats : 0.0;
}

// How much more of the envelope lies on the grid than half a beat away from it, -1..1.
double sideContrast(const std::vector<float>& e, const Grid& grid) {
    const double on = meanNearBeats(e, grid.period, grid.phase);
    const double off = meanNearBeats(e, grid.period, std::fmod(grid.phase + grid.period / 2, grid.period));
    return on + off > 1e-9 ? (on - off) / (on + off) : 0.0;
}

// The grid's phase or the one half a beat away, whichever the bass drum and the backbeat together
// put on the beat, then fitted to the onsets within an eighth of a beat. The bass alone is not enough:
// syncopated music has as many kicks off the beat as on it, while the snare keeps to the beat.
double onTheBeat(const Envelopes& envelopes, const std::vector<float>& combined, const Grid& grid) {
    const double side = sideContrast(envelopes.kick, grid) + sideContrast(envelopes.snare, grid);
    const double centre = side >= 0 ? grid.phase : grid.phase + grid.period / 2;
    double best = centre;
    double bestScore = -1;
    for (double phase = centre - grid.period / 8; phase <= centre + grid.period / 8; phase += kPhaseStep) {
        const double start = phase < 0 ? phase + grid.period : phase;
        double score = 0;
        int beats = 0;
        for (double t = start; t + 1 < double(combined.size()); t += grid.period, ++beats) score += readAt(combined, t);
        score = beats > 0 ? score / beats : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = start;
        }
    }
    return std::fmod(best, grid.period);
}

double mean(const std::vector<float>& values) {
    return values.empty() ? 0.0 : sum(values) / double(values.size());
}

// How clearly onsets recur on the grid: the onset envelope's mean on the beats, in standard deviations
// above its overall mean, from kBeatContrastFloor (nothing) to one more (sure); scaled down when the
// sound itself hardly rises on the beats (from kFaintRise of a frame's magnitude sum to twice that).
// The first part keeps noise low; the second keeps out held tones, chords and drones, whose tiny
// frame-to-frame wobble repeats exactly and looks periodic to the log-scaled envelope.
double periodicity(const std::vector<float>& e, const Envelopes& envelopes, const Grid& grid) {
    const double average = mean(e);
    double square = 0;
    for (float v : e) square += (v - average) * (v - average);
    const double spread = std::sqrt(square / double(e.size()));
    double onBeats = 0;
    int beats = 0;
    for (double t = grid.phase; t + 1 < double(e.size()); t += grid.period, ++beats) onBeats += readAt(e, t);
    if (beats == 0 || spread <= 0 || envelopes.level <= 0) return 0.0;
    const double contrast = (onBeats / beats - average) / spread;
    const double rise =
        (meanNearBeats(envelopes.rise, grid.period, grid.phase) - kNearBeat * mean(envelopes.rise)) / envelopes.level;
    return std::clamp(contrast - kBeatContrastFloor, 0.0, 1.0) * std::clamp(rise / kFaintRise - 1.0, 0.0, 1.0);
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
    // A beat repeats at its multiples too (half bars, bars); a lag that is a third or two thirds of a
    // beat does not, so summing the multiples keeps syncopation from posing as the tempo. Multiples
    // beyond half the window are left out, for every lag alike.
    std::size_t multiples = kTempoMultiples;
    while (multiples > 1 && multiples * (longest + 1) > frames / 2) --multiples;
    std::vector<double> ac(multiples * (longest + 1) + multiples / 2 + 1, 0.0);
    ac[0] = autocorrelation(combined, 0);
    if (ac[0] <= 0) return info;
    for (std::size_t d = shortest - 1; d < ac.size(); ++d) ac[d] = autocorrelation(combined, d);
    // The beat lies within half a frame of an integer lag, so its k-th multiple within k / 2 frames.
    const auto comb = [&](std::size_t lag) {
        double total = ac[lag];
        for (std::size_t k = 2; k <= multiples; ++k) {
            const std::size_t reach = k / 2;
            total += *std::max_element(ac.begin() + std::ptrdiff_t(k * lag - reach),
                                       ac.begin() + std::ptrdiff_t(std::min(k * lag + reach, ac.size() - 1) + 1));
        }
        return total / double(multiples);
    };

    const auto preference = [&](std::size_t lag) {
        const double tempo = 60.0 / (double(lag) * hopTime);
        const double octaves = std::log2(tempo / kPreferredBpm) / kPreferenceOctaves;
        return std::exp(-0.5 * octaves * octaves);
    };
    std::size_t best = shortest;
    double bestWeighted = -1;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        const double weighted = preference(lag) * comb(lag);
        if (lag == shortest || weighted > bestWeighted) {
            bestWeighted = weighted;
            best = lag;
        }
    }
    // The multiples say little about double or half the tempo, which share most of them: between the
    // octaves the lag itself decides, as it stands out more on the beat than on eighths or half bars.
    const std::size_t found = best;
    double bestPlain = preference(found) * ac[found];
    for (const std::size_t octave : {found / 2, found * 2}) {
        for (std::size_t lag = std::max(octave, shortest + 1) - 1; lag <= std::min(octave + 1, longest); ++lag) {
            const double plain = preference(lag) * ac[lag];
            if (plain > bestPlain) {
                bestPlain = plain;
                best = lag;
            }
        }
    }

    double lag = double(best);
    const double y0 = ac[best - 1], y1 = ac[best], y2 = ac[best + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (curvature < 0) lag += std::clamp(0.5 * (y0 - y2) / curvature, -0.5, 0.5);

    const bool bass = std::any_of(envelopes.low.begin(), envelopes.low.end(), [](float v) { return v > 0; });
    Grid grid = beatGrid(bass ? envelopes.low : combined, lag);
    grid.phase = onTheBeat(envelopes, combined, grid);
    info.confidence = periodicity(combined, envelopes, grid);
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
