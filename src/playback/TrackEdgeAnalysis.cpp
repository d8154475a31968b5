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
constexpr double kWeakBeat = 6.0;          // standard errors; pieces without a beat stay below
constexpr double kBeatRange = 4.0;         // standard errors from a weak beat to a sure one
constexpr double kUneven = 0.25;           // the weakest quarter of a window against the strongest
constexpr double kFaintRise = 0.08;        // of a frame's magnitude sum, near a beat
constexpr double kPeriodSpan = 0.015;      // the period search covers the lag +- 1.5 %
constexpr double kPeriodStep = 0.0005;
constexpr double kFitSpan = 0.003;         // the fit of the period covers +- 0.3 % (120 ms over 40 s)
constexpr double kPlayedFall = 0.5;        // a widened onset counts this much less at the edge of its reach
constexpr double kTolerantFall = 0.1;      // and this much less where it only has to be near the beat
constexpr double kPhaseStep = 0.25;        // frames
constexpr double kDrumTopHz = 400.0;       // the bodies of bass drums, snares and toms lie below
constexpr double kFadeSeconds = 0.08;      // a drum's low onset has mostly faded by then, a held note's not
constexpr double kSnareFromHz = 1000.0;
constexpr double kSnareToHz = 4000.0;
constexpr double kPlayedSeconds = 0.035;   // how far a played hit may stray from its place in the bar
constexpr double kDriftSeconds = 0.06;     // how far a played beat may stray from a straight grid
constexpr double kFineReach = 2.0;         // frames the centred grid may still move to fit the onsets
constexpr double kAccentFloor = 0.05;      // of a band's level: accents below it are velocity noise
constexpr double kSyncopation = 0.5;       // how much less a kick on some beats of a bar only counts
constexpr double kSureSide = 0.3;          // beat-side evidence that makes the phase certain
constexpr double kTwoPulsesFrom = 0.4;     // the low drums' weaker side against the stronger: from here
constexpr double kTwoPulsesTo = 0.7;       // to here they tell the side less and less, then not at all,
constexpr double kEveryBeatTo = 0.2;       // where the weaker side's accent against its level is up to here
constexpr double kSomeBeatsFrom = 0.4;     // (a drum on every beat of it); from here (on some beats) fully
constexpr double kBuriedFrom = 0.36;       // the drums' level between the sides against the stronger side's:
constexpr double kBuriedTo = 0.46;         // from here to here noise buries the weaker side's drum
constexpr double kStandsOutFrom = 1.5;     // standard errors from which the weaker side may be a drum,
constexpr double kStandsOutTo = 2.5;       // and from which it surely is one
constexpr double kSyncopatedFrom = 0.7;    // the stronger side's accent against its level: from here the
constexpr double kSyncopatedTo = 0.85;     // drums tell the side less, and from here not at all,
constexpr double kOtherSideFrom = 0.35;    // where the weaker side's share is from here
constexpr double kOtherSideTo = 0.5;       // to here on
constexpr double kLevelTie = 1.08;         // a 3:2 rival recurring this much against the beat: level unknown
constexpr double kLevelMargin = 0.06;      // and this much less: level sure
constexpr double kOtherTie = 1.01;         // any other rival recurring this much against the beat: level unknown
constexpr double kOtherMargin = 0.03;      // and this much less: level sure
constexpr double kClearPair = 1.2;         // drums on one pair of sixteenths this much more: that pair is the beat's
constexpr double kClearBackbeat = 2.0;     // the backbeat's accents on one pair of sixteenths this much more: theirs
constexpr double kNoisyFrom = 0.85;        // a window's median rise against its mean rise: from here
constexpr double kNoisyTo = 0.9;           // to here steady noise fills the frames between the onsets,
constexpr double kBuriedDrumWeight = 2.0;  // and the drums' low onsets count up to this many times
constexpr double kQuietBandFrom = 0.3;     // where the drums and the backbeat disagree, the backbeat band's
constexpr double kQuietBandTo = 0.7;       // level on the accents' side against the drums' side: from here to
                                           // here the accents count more and more, then fully,
constexpr double kBusierBandTo = 1.05;     // and from 1 to here the drums count less and less where
constexpr double kSomeKicksFrom = 0.42;    // their side's accent against its level is from here
constexpr double kSomeKicksTo = 0.48;      // to here on (kicks on some beats of a bar only)
constexpr std::ptrdiff_t kNearBeat = 5;    // frames around a beat that its onset may spread over
constexpr std::size_t kTempoMultiples = 4; // a tempo's lag and its multiples up to a bar of 4/4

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
    std::vector<float> snare;  // positive change of the plain magnitudes from 1 to 4 kHz, above bass
                               // notes and below most of the hats
    std::vector<float> rise;   // the same up to 8 kHz
    std::vector<float> drums;  // plain magnitudes of the bins up to kDrumTopHz, frame after frame
    std::size_t drumBins = 0;
    double level = 0;          // mean magnitude sum of a frame up to 8 kHz
    double drumLevel = 0;      // the same up to kDrumTopHz
};

Envelopes onsetEnvelopes(std::span<const float> samples, std::uint32_t rate, std::size_t hop, std::size_t frames) {
    const std::size_t top = std::min<std::size_t>(std::size_t(kTopHz * kFrameSize / rate), kFrameSize / 2);
    const std::size_t lowTop = std::max<std::size_t>(std::size_t(kLowBandHz * kFrameSize / rate), 2);
    const std::size_t drumTop = std::min(top, std::max<std::size_t>(std::size_t(kDrumTopHz * kFrameSize / rate), 2));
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
                        std::vector<float>(frames * drumTop, 0.0f), drumTop};
    for (std::size_t k = 0; k < frames; ++k) {
        const float* at = samples.data() + k * hop;
        for (std::size_t i = 0; i < kFrameSize; ++i) frame[i] = at[i] * window[i];
        fft.forwardReal(frame, bins);
        float flux = 0;
        float low = 0;
        float snare = 0;
        float allRise = 0;
        double magnitudes = 0;
        double drumMagnitudes = 0;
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
            }
            if (j >= snareFrom && j <= snareTo) snare += plainRise;
            if (j <= drumTop) {
                envelopes.drums[k * drumTop + j - 1] = magnitude;
                drumMagnitudes += magnitude;
            }
        }
        envelopes.level += magnitudes / double(frames);
        envelopes.drumLevel += drumMagnitudes / double(frames);
        if (k == 0) continue;  // no predecessor to rise from
        envelopes.rise[k] = allRise;
        envelopes.flux[k] = flux;
        envelopes.low[k] = low;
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

// How far `x` has come from `from` towards `to`: 0 at `from` and before it, 1 at `to` and beyond,
// in a straight line between (`to` may lie below `from`).
double ramp(double x, double from, double to) {
    return std::clamp((x - from) / (to - from), 0.0, 1.0);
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

// Each value replaced by the largest of its neighbours within `reach` frames, each taken less the
// farther it lies (by `fall` at `reach`): a beat played a little early or late still meets a
// straight grid, while an exact meeting still counts most and keeps the period and phase sharp.
std::vector<float> widened(const std::vector<float>& e, std::size_t reach, double fall = kPlayedFall) {
    std::vector<float> out(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        const std::size_t from = i >= reach ? i - reach : 0;
        const std::size_t to = std::min(i + reach, e.size() - 1);
        float best = 0;
        for (std::size_t j = from; j <= to; ++j) {
            const double distance = double(j > i ? j - i : i - j) / double(reach);
            best = std::max(best, float(e[j] * (1.0 - fall * distance)));
        }
        out[i] = best;
    }
    return out;
}

// Each rise plus the one before it: an onset that falls between two frames splits its rise over
// both, by where it falls, so a single frame's rise of a steady hat would change from beat to beat
// with the beat's place between the frames (a beat of nearly whole frames per three beats makes it
// look like an accent of a bar of three).
std::vector<float> overTwoHops(const std::vector<float>& rises) {
    std::vector<float> out(rises.size(), 0.0f);
    for (std::size_t i = 1; i < rises.size(); ++i) out[i] = rises[i] + rises[i - 1];
    return out;
}

// How much the drums' low onsets count in the combined onsets against the rest of the spectrum:
// once, or up to kBuriedDrumWeight times where steady noise rises in nearly every frame about as
// much as the music's onsets do (the median rise near the mean), so that the rest no longer shows
// the tempo (a drum and bass loop under pink noise read at 117 BPM); in music, the quiet frames
// between the onsets keep the median rise well below the mean.
double drumWeight(std::vector<float> rises) {
    if (rises.empty()) return 1.0;
    const double mean = sum(rises) / double(rises.size());
    if (mean <= 0) return 1.0;
    const auto middle = rises.begin() + std::ptrdiff_t(rises.size() / 2);
    std::nth_element(rises.begin(), middle, rises.end());
    const double noisy = ramp(*middle / mean, kNoisyFrom, kNoisyTo);
    return 1.0 + (kBuriedDrumWeight - 1.0) * noisy;
}

// The drums' low onsets: the rise of each bin up to kDrumTopHz over two hops, weighted by how much
// of it has faded again within `fade` frames (the bin's lowest level since, against its peak and its
// level before). A bass drum's thump fades fast, a bass note as loud holds; the body of a snare or
// a tom fades too, and counts as a drum.
std::vector<float> fadingDrumRises(const Envelopes& envelopes, std::size_t fade) {
    const std::size_t bins = envelopes.drumBins;
    const std::size_t frames = bins > 0 ? envelopes.drums.size() / bins : 0;
    std::vector<float> out(frames, 0.0f);
    const auto at = [&](std::size_t k, std::size_t j) { return envelopes.drums[k * bins + j]; };
    for (std::size_t k = 2; k + 1 < frames; ++k) {
        for (std::size_t j = 0; j < bins; ++j) {
            const float before = at(k - 2, j);
            if (at(k, j) <= before) continue;
            const float peak = std::max(at(k, j), at(k + 1, j));
            float lowest = peak;
            for (std::size_t i = k + 2; i <= std::min(k + fade, frames - 1); ++i) lowest = std::min(lowest, at(i, j));
            out[k] += (at(k, j) - before) * std::clamp((peak - lowest) / (peak - before), 0.0f, 1.0f);
        }
    }
    return out;
}

// Sum of the envelope read at the beats of a grid of `period` from `phase`.
double gridSum(const std::vector<float>& e, double period, double phase) {
    phase = std::fmod(phase + period, period);
    double score = 0;
    for (double t = phase; t + 1 < double(e.size()); t += period) score += readAt(e, t);
    return score;
}

// Mean of the envelope read at the beats of a grid.
double gridMean(const std::vector<float>& e, double period, double phase) {
    phase = std::fmod(phase + period, period);
    int beats = 0;
    for (double t = phase; t + 1 < double(e.size()); t += period) ++beats;
    return beats > 0 ? gridSum(e, period, phase) / beats : 0.0;
}

// The beat period near `lag` and the phase whose beats land on the most onset energy.
Grid beatGrid(const std::vector<float>& e, double lag, double span) {
    Grid best;
    double bestScore = -1;
    const int steps = int(std::lround(2.0 * span / kPeriodStep));
    for (int s = 0; s <= steps; ++s) {
        const double period = lag * (1.0 - span + kPeriodStep * s);
        for (double phase = 0; phase < period; phase += kPhaseStep) {
            const double score = gridSum(e, period, phase);
            if (score > bestScore) {
                bestScore = score;
                best = {period, phase};
            }
        }
    }
    return best;
}

// What a band does on the beats of a grid: its mean (read with a played beat's tolerance), and how
// much it changes from beat to beat within a bar of three or four (the spread of the means of the
// bar's beats): a backbeat or a kick on one only makes that spread, a pulse on every beat does not.
struct Pulse {
    double level = 0;
    double accent = 0;
    double spread = 0;  // of the readings from beat to beat
    int beats = 0;
};

Pulse pulseOn(const std::vector<float>& widenedBand, double period, double phase) {
    phase = std::fmod(phase + period, period);
    std::vector<double> readings;
    // The larger of the two frames around each beat: read between them, a widened onset's peak would
    // count less by where the beat falls between frames, which changes from beat to beat.
    for (double t = phase; t + 1 < double(widenedBand.size()); t += period) {
        readings.push_back(std::max(widenedBand[std::size_t(t)], widenedBand[std::size_t(t) + 1]));
    }
    Pulse pulse;
    if (readings.empty()) return pulse;
    for (const double r : readings) pulse.level += r / double(readings.size());
    for (const double r : readings) pulse.spread += (r - pulse.level) * (r - pulse.level) / double(readings.size());
    pulse.spread = std::sqrt(pulse.spread);
    pulse.beats = int(readings.size());
    for (const std::size_t bar : {std::size_t(3), std::size_t(4)}) {
        if (readings.size() < 2 * bar) continue;
        std::vector<double> sums(bar, 0.0);
        std::vector<int> counts(bar, 0);
        for (std::size_t k = 0; k < readings.size(); ++k) {
            sums[k % bar] += readings[k];
            ++counts[k % bar];
        }
        double square = 0;
        for (std::size_t c = 0; c < bar; ++c) square += std::pow(sums[c] / counts[c] - pulse.level, 2.0) / double(bar);
        pulse.accent = std::max(pulse.accent, std::sqrt(square));
    }
    return pulse;
}

// A pulse's accent against its level: 0 for the same on every beat, about 1 and more for a drum on
// some beats of a bar only.
double relativeAccent(const Pulse& p) {
    return p.accent / std::max(p.level, 1e-12);
}

// How much a pulse looks like a drum on every beat, 0..1: fully where its accent against its level
// is up to kEveryBeatTo, not at all from kSomeBeatsFrom on (a drum on some beats of a bar only).
double onEveryBeat(const Pulse& p) {
    return ramp(relativeAccent(p), kSomeBeatsFrom, kEveryBeatTo);
}

// The accents a backbeat makes on a side: those below kAccentFloor of the side's level are velocity
// noise, not a backbeat.
double backbeatAccent(const Pulse& p) {
    return std::max(0.0, p.accent - kAccentFloor * p.level);
}

// How many standard errors a side's mean stands out of the mean of the points between the sides.
double standsOut(const Pulse& side, const Pulse& early, const Pulse& late) {
    const double between = 0.5 * (early.level + late.level);
    const double betweenVariance = 0.5 * (early.spread * early.spread + late.spread * late.spread);
    const double error = std::sqrt((side.spread * side.spread + 0.5 * betweenVariance) / std::max(side.beats, 1));
    return error > 0 ? (side.level - between) / error : 0.0;
}

// How much the low drums say which side of the beat is the beat, 0..1: not at all where both sides
// carry a drum on every beat about as strong, each standing well out of the drums' level between
// the sides (a bass drum on the beat against a louder 808 on every off-beat), fully where one side
// carries little more than that level (a kick against a held bass note, or against noise) or where
// the weaker side's drums fall on some of its beats only (syncopated kicks, whose side the drums on
// every beat and the backbeat keep telling as before).
// Under noise about as loud as the drums (the level between the sides near the stronger side's), a
// quieter or wider drum is buried more than a louder narrow one (a faint sound's rise over noise in
// a bin grows with its square), so the weaker side's share no longer tells a drum as strong from a
// held note: where that side still stands clearly out of the level between the sides, on every
// beat, the drums do not tell the side.
// Where both sides carry drums on some of their beats only, the weaker about as much as the
// stronger (new jack swing's kicks, one on a beat of the bar and two on its off-beats), a
// syncopated figure may put its kicks off the beat on purpose: `bothSyncopated` says how much, and
// where the backbeat says the other side, it decides (beatSide).
struct DrumsTell {
    double tell = 0;            // 0..1, how much the low drums say which side is the beat
    double bothSyncopated = 0;  // 0..1, how much both sides carry drums on some of their beats only
};

DrumsTell drumsTellTheSide(const std::vector<float>& drums, const Pulse& on, const Pulse& off, double period,
                           double phase) {
    const Pulse early = pulseOn(drums, period, phase - period / 4), late = pulseOn(drums, period, phase + period / 4);
    const double between = 0.5 * (early.level + late.level);
    const Pulse& weaker = on.level < off.level ? on : off;
    const Pulse& stronger = on.level < off.level ? off : on;
    double share = 0.0;
    double tell = 0.0;
    if (stronger.level > between) {
        share = std::max(0.0, weaker.level - between) / (stronger.level - between);
        tell = ramp(share, kTwoPulsesTo, kTwoPulsesFrom);
        const double buried = ramp(between / stronger.level, kBuriedFrom, kBuriedTo);
        const double weakerIsADrum = ramp(standsOut(weaker, early, late), kStandsOutFrom, kStandsOutTo);
        tell *= 1.0 - buried * weakerIsADrum;
    }
    const double bothSyncopated =
        ramp(relativeAccent(stronger), kSyncopatedFrom, kSyncopatedTo) * ramp(share, kOtherSideFrom, kOtherSideTo);
    return {1.0 - (1.0 - tell) * onEveryBeat(weaker), bothSyncopated};
}

// How much more the beats of a grid look like beats than the points half a beat away, -2..2
// (positive: the grid is on the beat). Two kinds of evidence: which side the low drums are stronger
// on, each side's counting less where they fall on some beats of a bar and not others (syncopated
// kicks, a snare on every other off-beat) and the whole less where both sides carry a drum on every
// beat, and which side the backbeat's band (a snare or clap on some beats of a bar) makes the larger
// accents on, as shares of that side's level. A steady stream of hats, the same on every beat, makes
// no accent and so no backbeat, and a few accents among loud hats on every eighth make a small one.
double beatSide(const std::vector<float>& drums, const std::vector<float>& snare, double period, double phase) {
    const double half = period / 2;
    const Pulse kickOn = pulseOn(drums, period, phase), kickOff = pulseOn(drums, period, phase + half);
    const Pulse snareOn = pulseOn(snare, period, phase), snareOff = pulseOn(snare, period, phase + half);
    const auto steady = [](const Pulse& p) {
        return p.level * (1.0 - kSyncopation * std::clamp(relativeAccent(p), 0.0, 1.0));
    };
    const double drumsOn = steady(kickOn), drumsOff = steady(kickOff);
    const DrumsTell drumsTell = drumsTellTheSide(drums, kickOn, kickOff, period, phase);
    double kickSide =
        drumsOn + drumsOff > 1e-9 ? (drumsOn - drumsOff) / (drumsOn + drumsOff) * drumsTell.tell : 0.0;
    const auto accentShare = [](const Pulse& p) { return p.level > 1e-12 ? backbeatAccent(p) / p.level : 0.0; };
    double backbeat = accentShare(snareOn) - accentShare(snareOff);
    // Where the drums and the backbeat disagree, the backbeat's band says which to trust. A snare or a
    // clap adds to its side's level in the band as well as making accents there, while a kick's click
    // on some off-beats only makes accents on a side whose band is otherwise quiet (a rock beat with a
    // kick on the "and" of 2, whose kick and snare on every beat fill the beats' band). And kicks on
    // some beats of their side only (funk's, on three off-beats of a bar) tell less where the
    // backbeat's side carries more of its band: a faint snare or rim shot among sixteenth hats. Kicks
    // on every beat of their side keep it against the backbeat's accents: reggaeton's rim shot and
    // dembow's snare fall off the beat by design.
    if (kickSide * backbeat < 0) {
        const Pulse& accentSide = backbeat > 0 ? snareOn : snareOff;
        const Pulse& drumSide = backbeat > 0 ? snareOff : snareOn;
        const double bandShare = drumSide.level > 1e-12 ? accentSide.level / drumSide.level : 1.0;
        const Pulse& kicks = kickSide > 0 ? kickOn : kickOff;
        backbeat *= ramp(bandShare, kQuietBandFrom, kQuietBandTo) * (1.0 - onEveryBeat(kicks));
        const double someKicks =
            ramp(relativeAccent(kicks), kSomeKicksFrom, kSomeKicksTo) * ramp(bandShare, 1.0, kBusierBandTo);
        kickSide *= 1.0 - std::max(drumsTell.bothSyncopated, someKicks);
    }
    return kickSide + backbeat;
}

// Which of two pairs of a beat's quarters carries the beat: the beat's first and third quarter (the
// grid's beats and half beats) or its second and fourth, by the drums' low onsets, by the backbeat's
// accents and by all onsets.
struct QuarterEvidence {
    bool drumsTell = false;      // the drums carry clearly more on one pair
    bool drumsSayOff = false;    // more on the second and fourth quarter
    bool backbeatTells = false;  // the backbeat's accents sit clearly on one pair
    bool backbeatSaysOff = false;
    bool snareSaysOff = false;   // the backbeat's band carries more onsets on the second and fourth
    bool onsetsSayOff = false;

    // A backbeat clearly on the grid's own pair keeps the grid there whatever the rest says: kicks on
    // the sixteenths around a half-time clap carry more of the drums' onsets on the other pair. A
    // backbeat clearly on the other pair, where its band's onsets lie more on that pair too, moves
    // the grid there: kicks on the sixteenths around claps on 2 and 4. Otherwise clear drums decide,
    // else a clear backbeat the drums lean towards, else all onsets. (A backbeat on the other pair
    // whose band's onsets lie more on the grid's pair does not move it against clear drums: a
    // syncopated snare, as in dembow, sits on the sixteenths by design, among hats and kicks on the
    // beat.)
    bool off() const {
        if (backbeatTells && !backbeatSaysOff) return false;
        if (backbeatTells && snareSaysOff) return true;
        if (drumsTell) return drumsSayOff;
        if (backbeatTells && drumsSayOff) return true;
        return onsetsSayOff;
    }
};

QuarterEvidence quarterEvidence(const std::vector<float>& drums, const std::vector<float>& snare,
                                const std::vector<float>& onsets, double beat, double phase) {
    const double quarter = beat / 4;
    const auto pairOf = [&](const std::vector<float>& e, double at) {
        return gridSum(e, beat, at) + gridSum(e, beat, at + 2 * quarter);
    };
    const auto backbeatOnPair = [&](double at) {
        return std::max(backbeatAccent(pulseOn(snare, beat, at)),
                        backbeatAccent(pulseOn(snare, beat, at + 2 * quarter)));
    };
    const double onPair = pairOf(drums, phase), quarterPair = pairOf(drums, phase + quarter);
    const double onBackbeat = backbeatOnPair(phase), quarterBackbeat = backbeatOnPair(phase + quarter);
    QuarterEvidence evidence;
    evidence.drumsTell = std::max(onPair, quarterPair) > kClearPair * std::min(onPair, quarterPair);
    evidence.drumsSayOff = quarterPair > onPair;
    evidence.backbeatTells =
        std::max(onBackbeat, quarterBackbeat) > kClearBackbeat * std::min(onBackbeat, quarterBackbeat);
    evidence.backbeatSaysOff = quarterBackbeat > onBackbeat;
    evidence.snareSaysOff = pairOf(snare, phase + quarter) > pairOf(snare, phase);
    evidence.onsetsSayOff = pairOf(onsets, phase + quarter) > pairOf(onsets, phase);
    return evidence;
}

// The grid's beats moved to the middle of the onsets near them: each beat's strongest onset within
// `reach` frames, the median of those shifts (weighted by the onsets), then fitted to the onsets
// within a frame or two. A played beat that strays keeps the grid in the middle of it.
double centred(const std::vector<float>& e, double period, double phase, std::ptrdiff_t reach) {
    std::vector<std::pair<double, double>> shifts;  // shift, weight
    double total = 0;
    for (double t = phase; t + 1 < double(e.size()); t += period) {
        const auto centre = static_cast<std::ptrdiff_t>(std::lround(t));
        std::ptrdiff_t at = centre;
        float peak = -1;
        for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(centre - reach, 0);
             i <= std::min<std::ptrdiff_t>(centre + reach, std::ptrdiff_t(e.size()) - 1); ++i) {
            if (e[std::size_t(i)] > peak) {
                peak = e[std::size_t(i)];
                at = i;
            }
        }
        if (peak <= 0) continue;
        shifts.emplace_back(double(at) - t, peak);
        total += peak;
    }
    double shift = 0;
    if (!shifts.empty()) {
        std::sort(shifts.begin(), shifts.end());
        double seen = 0;
        for (const auto& [s, w] : shifts) {
            seen += w;
            if (seen >= total / 2) {
                shift = s;
                break;
            }
        }
    }
    const double centre = phase + shift;
    double best = centre;
    double bestScore = -1;
    for (double p = centre - kFineReach; p <= centre + kFineReach + 1e-9; p += kPhaseStep) {
        const double score = gridSum(e, period, p);
        if (score > bestScore) {
            bestScore = score;
            best = p;
        }
    }
    return std::fmod(best + 2 * period, period);
}

double mean(const std::vector<float>& values) {
    return values.empty() ? 0.0 : sum(values) / double(values.size());
}

// How far the onsets on the grid's beats stand out of the onsets at the other points of the beat, in
// standard errors: the envelope averaged over all beats at each frame of the beat (the beat's
// profile), its value on the beat less its median, over the envelope's spread divided by the root of
// the number of beats. Averaging over the beats keeps what recurs and lets noise cancel.
double beatStrength(const std::vector<float>& e, double period, double phase) {
    const auto points = static_cast<std::size_t>(period);
    std::vector<double> profile;
    for (std::size_t i = 0; i < points; ++i) profile.push_back(gridMean(e, period, phase + double(i)));
    int beats = 0;
    for (double t = phase; t + 1 < double(e.size()); t += period) ++beats;
    const double average = mean(e);
    double square = 0;
    for (float v : e) square += (v - average) * (v - average);
    const double spread = std::sqrt(square / double(e.size()));
    if (profile.empty() || beats == 0 || spread <= 0) return 0.0;
    const double onBeat = profile[0];
    std::nth_element(profile.begin(), profile.begin() + std::ptrdiff_t(profile.size() / 2), profile.end());
    return (onBeat - profile[profile.size() / 2]) / (spread / std::sqrt(double(beats)));
}

// How evenly the beats' onsets stand out over the window: the weakest of its four quarters' mean
// excess over the median of the beat's profile, against the strongest. A grid that meets the beats
// over part of the window only (a tempo that changes) is uneven; one that fits throughout is not.
double evenness(const std::vector<float>& e, double period, double phase) {
    const auto points = static_cast<std::size_t>(period);
    std::vector<double> profile;
    for (std::size_t i = 0; i < points; ++i) profile.push_back(gridMean(e, period, phase + double(i)));
    if (profile.empty()) return 0.0;
    std::nth_element(profile.begin(), profile.begin() + std::ptrdiff_t(profile.size() / 2), profile.end());
    const double floor = profile[profile.size() / 2];
    double quarters[4] = {0, 0, 0, 0};
    int counts[4] = {0, 0, 0, 0};
    for (double t = phase; t + 1 < double(e.size()); t += period) {
        const auto q = std::min<std::size_t>(3, std::size_t(4 * t / double(e.size())));
        quarters[q] += readAt(e, t) - floor;
        ++counts[q];
    }
    double weakest = 1e300, strongest = 0;
    for (int q = 0; q < 4; ++q) {
        const double m = counts[q] > 0 ? quarters[q] / counts[q] : 0.0;
        weakest = std::min(weakest, m);
        strongest = std::max(strongest, m);
    }
    return strongest > 0 ? std::max(0.0, weakest) / strongest : 0.0;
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

// How clearly onsets recur on the grid, 0..1: the beat's strength in standard errors, from
// kWeakBeat (nothing) to kWeakBeat + kBeatRange (sure), read from the onsets as they are or, for a
// played beat that strays from the straight grid, from the widened onsets where the beats stand out
// evenly over the whole window (a tempo that changes meets the grid over part of it only). Scaled
// down when the sound itself hardly rises on the beats (from kFaintRise of a frame's magnitude sum
// to twice that; the low drums' fading rises against their own band count where the whole sound's do
// not, under noise): held tones, chords and drones have a tiny frame-to-frame wobble that repeats
// exactly and looks periodic to the log-scaled envelope.
double periodicity(const std::vector<float>& e, const std::vector<float>& loose, const Envelopes& envelopes,
                   const std::vector<float>& drumRises, const Grid& grid) {
    if (envelopes.level <= 0) return 0.0;
    const auto sure = [](double strength) { return std::clamp((strength - kWeakBeat) / kBeatRange, 0.0, 1.0); };
    const double exact = sure(beatStrength(e, grid.period, grid.phase));
    const double played = sure(beatStrength(loose, grid.period, grid.phase)) *
                          std::clamp((evenness(loose, grid.period, grid.phase) - kUneven) / kUneven, 0.0, 1.0);
    const auto riseNearBeats = [&](const std::vector<float>& rises, double level) {
        if (level <= 0) return 0.0;
        return (meanNearBeats(rises, grid.period, grid.phase) - kNearBeat * mean(rises)) / level;
    };
    const double rise =
        std::max(riseNearBeats(envelopes.rise, envelopes.level), riseNearBeats(drumRises, envelopes.drumLevel));
    return std::max(exact, played) * std::clamp(rise / kFaintRise - 1.0, 0.0, 1.0);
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
    // The drums' fading low onsets stand out of noise that buries the rest of the spectrum (a beat
    // under pink noise louder than itself, whose tempo the other onsets no longer show): they join
    // the combined envelope, normalised and scaled like the low band, and count more where the
    // noise fills the frames between the onsets (drumWeight).
    const auto fade = std::max<std::size_t>(2, std::size_t(std::lround(kFadeSeconds / hopTime)));
    const std::vector<float> drumRises = fadingDrumRises(envelopes, fade);
    std::vector<float> drumOnsets = drumRises;
    normaliseLocally(drumOnsets, reach);
    const double drumSum = sum(drumOnsets);
    const float drumScale = drumSum > 1e-9 ? float(drumWeight(envelopes.rise) * fluxSum / drumSum) : 0.0f;
    for (std::size_t i = 0; i < frames; ++i) combined[i] += drumScale * drumOnsets[i];

    const auto shortest = static_cast<std::size_t>(std::floor(60.0 / (kFastestBpm * hopTime)));
    const auto longest = static_cast<std::size_t>(std::ceil(60.0 / (kSlowestBpm * hopTime)));
    if (shortest < 2 || frames < 4 * longest) return info;
    // A beat repeats at its multiples too (half bars, bars); a lag that is a third or two thirds of a
    // beat does not, so summing the multiples keeps syncopation from posing as the tempo. Multiples
    // beyond half the window are left out, for every lag alike. Also read: the lags 3:2 and 2:3 of
    // those of the range, which tell how sure the metrical level is (they may lie outside the range).
    std::size_t multiples = kTempoMultiples;
    while (multiples > 1 && multiples * (longest + 1) * 3 / 2 > frames / 2) --multiples;
    const std::size_t longestRival = (longest + 1) * 3 / 2 + 1;
    const std::size_t shortestRival = std::max<std::size_t>(2, shortest * 2 / 3) - 1;
    std::vector<double> ac(multiples * longestRival + multiples / 2 + 1, 0.0);
    // Read from onsets softened over a frame either side: an onset's recurrence then peaks over more
    // than one lag, so a beat between two whole lags is not read weaker than a rival on a whole lag.
    std::vector<float> soft(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        soft[i] = 0.5f * combined[i] + 0.25f * (combined[i > 0 ? i - 1 : i] + combined[i + 1 < frames ? i + 1 : i]);
    }
    ac[0] = autocorrelation(soft, 0);
    if (ac[0] <= 0) return info;
    for (std::size_t d = shortestRival - 1; d < ac.size(); ++d) ac[d] = autocorrelation(soft, d);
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
    // A beat of three eighths (6/8, 12/8) and one of two share their bars, as a beat of four
    // sixteenths and a syncopated figure of three do, and the tempo preference would pull the slower
    // towards the faster: a lag 3:2 or 4:3 away wins where its multiples recur clearly more than the
    // beat's and than those of its half. Where the half recurs as much (an even stream of eighths),
    // three eighths are just another multiple of it.
    const auto beatOrHalf = [&](std::size_t lag) {
        // An odd lag's half lies between two lags.
        const double half = lag / 2 > shortestRival ? std::max(comb(lag / 2), comb((lag + 1) / 2)) : 0.0;
        return std::max(comb(lag), half);
    };
    const std::size_t preferred = best;
    for (const double ratio : {1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75}) {
        const auto rival = static_cast<std::size_t>(std::lround(double(preferred) * ratio));
        for (std::size_t lag = std::max(rival, shortest + 1) - 1; lag <= std::min(rival + 1, longest); ++lag) {
            if (comb(lag) > kLevelTie * beatOrHalf(best)) best = lag;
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

    // How sure the metrical level is: a beat whose lag 3:2 or 2:3 away recurs more strongly than it and
    // than its half (two eighths of a 6/8 too slow for the range) is the wrong one. A beat that is two
    // pulses of an even pulse (a click on every beat, taken at half the tempo) has its rival at three
    // pulses, which recurs about as strongly as the pulse itself and says nothing.
    double rivalComb = 0;
    for (const double ratio : {1.5, 2.0 / 3.0}) {
        const auto rival = static_cast<std::size_t>(std::lround(double(best) * ratio));
        for (std::size_t lag = std::max(rival, shortestRival + 1) - 1; lag <= std::min(rival + 1, longestRival); ++lag) {
            rivalComb = std::max(rivalComb, comb(lag));
        }
    }
    // Any other lag of the range that is no octave of the beat (those share its multiples) is a rival
    // too: a half-time beat whose kick recurs every five sixteenths. Only a 3:2 rival has the excuse
    // of an even pulse; any other (a beat of four sixteenths under noise, read as three) that recurs
    // as much as the beat leaves the level unknown.
    double otherComb = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        const double ratio = double(lag) / double(best);
        const bool octave = std::fabs(ratio - 0.5) < 0.04 || std::fabs(ratio - 1) < 0.04 || std::fabs(ratio - 2) < 0.08;
        const bool threeTwo = std::fabs(ratio - 1.5) < 0.08 || std::fabs(ratio - 2.0 / 3.0) < 0.04;
        if (octave) continue;
        double& strongest = threeTwo ? rivalComb : otherComb;
        strongest = std::max(strongest, comb(lag));
    }
    const double bestComb = beatOrHalf(best);
    const double levelSure =
        bestComb > 0 ? std::min(std::clamp((kLevelTie - rivalComb / bestComb) / kLevelMargin, 0.0, 1.0),
                                std::clamp((kOtherTie - otherComb / bestComb) / kOtherMargin, 0.0, 1.0))
                     : 0.0;

    double lag = double(best);
    const double y0 = ac[best - 1], y1 = ac[best], y2 = ac[best + 1];
    const double curvature = y0 - 2 * y1 + y2;
    if (curvature < 0) lag += std::clamp(0.5 * (y0 - y2) / curvature, -0.5, 0.5);

    const auto played = std::max<std::ptrdiff_t>(1, std::lround(kPlayedSeconds / hopTime));
    const auto drift = std::max<std::size_t>(1, std::size_t(std::lround(kDriftSeconds / hopTime)));
    const std::vector<float> loose = widened(combined, drift);
    // The period that keeps the grid near the onsets over the whole window, read with a tolerance
    // that hardly prefers exact meetings: a played tempo that drifts meets a straight grid within
    // tens of milliseconds everywhere, while a slightly wrong period meets it exactly over part of
    // the window and half a beat off elsewhere. Then period and phase fitted to the onsets within
    // the range such a tolerance leaves open.
    Grid grid = beatGrid(widened(combined, drift, kTolerantFall), lag, kPeriodSpan);
    grid = beatGrid(loose, grid.period, kFitSpan);
    const std::vector<float> drums = widened(drumRises, std::size_t(played));
    const std::vector<float> snare = widened(overTwoHops(envelopes.snare), std::size_t(played));
    // The strongest grid may lie on eighths of a beat that was found at half its tempo (a kick on 1
    // and on 1-and): where the beat may be half as long, the drums first say whether the grid or the
    // one a quarter beat away lies on such half-length beats; where neither side of the beat is
    // clearly the beat (a kick on 1 and a snare on 2 at half the tempo) and the half-length beat's
    // side is clearer, the beat is half as long.
    // A grid on the last sixteenth of each beat (a kick there as well as on the beat) moves to the
    // beats and half beats if they carry clearly more of the drums' low onsets or, where the drums do
    // not tell (none, or as many on every sixteenth), where a clear backbeat says so or else more
    // onsets: hats on every swung sixteenth carry about as many on either pair (QuarterEvidence). A
    // clear backbeat decides against the drums where the bulk of its band lies on its pair too.
    // Where the beat may be half as long, the same holds for a sixteenth of the half-length beat: a
    // grid on the first of two kicks a sixteenth apart, whose second one's onset the first one's
    // ringing masks, lies that much early. The half-length beat's side is then read where the grid
    // lies now, and a beat found half as long keeps it: moved by a sixteenth, the grid may lie on
    // the half-length beat's off-beats.
    const bool mayDouble = 60.0 / (grid.period / 2 * hopTime) <= kFastestBpm * (1 + kPeriodSpan);
    double doubled = 0.0;
    if (mayDouble) {
        const double halfBeat = grid.period / 2;
        if (beatSide(drums, snare, halfBeat, grid.phase) < 0) grid.phase += halfBeat / 2;
        if (quarterEvidence(drums, snare, loose, halfBeat, grid.phase).off()) grid.phase += halfBeat / 4;
        doubled = beatSide(drums, snare, halfBeat, grid.phase);
    } else if (quarterEvidence(drums, snare, loose, grid.period, grid.phase).off()) {
        grid.phase += grid.period / 4;
    }
    double side = beatSide(drums, snare, grid.period, grid.phase);
    if (std::fabs(side) < kSureSide && std::fabs(doubled) > std::fabs(side)) {
        grid.period /= 2;
        side = doubled;
    }
    if (side < 0) grid.phase += grid.period / 2;
    grid.phase = centred(loose, grid.period, std::fmod(grid.phase, grid.period), played);
    // A grid whose half-beat rival looks nearly as much like the beat is not one to lock on.
    info.confidence = periodicity(combined, loose, envelopes, drumRises, grid) *
                      std::clamp(std::fabs(side) / kSureSide, 0.0, 1.0) * levelSure;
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
