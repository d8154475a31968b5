/*
 * Turns a block of samples into one frame of display bands, peaks, beat, tempo, loudness, drop and
 * waveform. The caller configures the analyser and fills input, then calls process once per frame;
 * smoothing, gain and beat state carry over between calls. Inside process the order is fixed:
 * measureBands leaves dB values in bandLevel, updateLevels turns them into display levels in
 * place, and updateBeat compares those with the previous frame. Drop detection then needs the
 * fresh beat and loudness. Two analysers linked through partner share the larger gain reference
 * and waveform scale.
 */
#include "audio/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/SampleMath.h"
#include "core/Follow.h"

namespace velm {
namespace {

constexpr std::uint32_t kDefaultRate = 48000;
constexpr float kMinDt = 1e-4f;
constexpr float kMaxDt = 0.25f;
constexpr float kEmptyDb = -120.0f;
constexpr float kTinyAmplitude = 1e-9f;
constexpr float kTopShare = 0.95f;  // of Nyquist
constexpr float kGainRiseTau = 0.05f;
constexpr float kGainFallPerSecond = 6.0f;
constexpr float kFixedGainRef = -6.0f;
constexpr float kDisplayRangeDb = 44.0f;
constexpr float kAttackTau = 0.012f;
constexpr float kPeakHoldSeconds = 0.35f;
constexpr float kPeakFallPerSecond = 0.9f;
constexpr float kFluxTau = 0.6f;
constexpr float kMinBeatGap = 0.28f;
constexpr float kMinInterval = 0.3f;
constexpr float kMaxInterval = 1.5f;
constexpr float kBeatPulseTau = 0.18f;
constexpr float kTempoForgetSeconds = 4.0f;
constexpr float kSilenceDb = -70.0f;
constexpr float kSilenceSeconds = 3.0f;
constexpr float kDropBreakdownSeconds = 3.0f;
constexpr float kDropGapSeconds = 8.0f;

}  // namespace

SpectrumAnalyzer::SpectrumAnalyzer() {
    double sum = 0;
    for (std::size_t i = 0; i < kWindow; ++i) {
        window[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kWindow - 1)));
        sum += window[i];
    }
    // Undoes the window's attenuation and the split of a sine into two halves of the spectrum, so
    // with an unscaled transform a sine of amplitude 1 reads about 0 dB.
    windowGain = float(2.0 / sum);
    rebuildBands();
}

void SpectrumAnalyzer::configure(const AnalyzerConfig& next, std::uint32_t rate) {
    if (rate == 0) rate = kDefaultRate;
    // Rebuilding clears levels and peaks, so it happens only when the band layout changes; gain
    // and smoothing can change without disturbing the picture.
    const bool rebuild = !tableBuilt || next.bands != config.bands || next.minHz != config.minHz ||
                         next.maxHz != config.maxHz || rate != sampleRate;
    config = next;
    sampleRate = rate;
    if (rebuild) rebuildBands();
}

void SpectrumAnalyzer::rebuildBands() {
    const std::size_t n = std::size_t(std::max(1, config.bands));
    // Keeps the top band below Nyquist: at 48000 Hz the limit is 22800 Hz.
    const float top = std::min(config.maxHz, kTopShare * float(sampleRate) / 2.0f);
    const float ratio = top / config.minHz;
    const float binWidth = float(sampleRate) / float(kWindow);
    const std::uint32_t lastBin = std::uint32_t(kBins - 1);
    bandBins.assign(n, {});
    bandTilt.assign(n, 0);
    bandCentre.assign(n, 0);
    bandSource.assign(n, {});
    interpolatedBins.clear();
    for (std::size_t i = 0; i < n; ++i) {
        // Edges are spaced by equal ratios, so every band spans the same musical interval.
        const float lo = config.minHz * std::pow(ratio, float(i) / float(n));
        const float hi = config.minHz * std::pow(ratio, float(i + 1) / float(n));
        const auto [binLo, binHi] = bandBins[i] = {lo / binWidth, hi / binWidth};
        bandCentre[i] = std::sqrt(lo * hi);
        // Lifts the spectrum by 3 dB per octave around 1000 Hz: a centre at 4000 Hz gains 6 dB,
        // one at 250 Hz loses 6 dB.
        bandTilt[i] = 3.0f * std::log2(bandCentre[i] / 1000.0f);
        BandSource& source = bandSource[i];
        // A band narrower than one bin may contain no whole bin, so it reads between the two
        // nearest its centre. Edges 3.2 and 3.6 give c = 3.4: bins 3 and 4 with frac 0.4.
        if (binHi - binLo < 1.0f) {
            const float c = std::clamp((binLo + binHi) / 2.0f, 0.0f, float(lastBin));
            source.kind = Source::Interpolated;
            source.first = std::uint32_t(std::floor(c));
            source.last = std::min(source.first + 1, lastBin);
            source.frac = c - float(source.first);
            interpolatedBins.push_back(source.first);
            interpolatedBins.push_back(source.last);
            continue;
        }
        // Only whole bins inside the edges count: 3.2..5.7 covers bins 4 and 5. The list is empty
        // only where the band starts above the last bin.
        const float first = std::ceil(binLo);
        const float last = std::min(std::floor(binHi), float(lastBin));
        if (first > last) continue;  // Empty
        source.kind = Source::Loudest;
        source.first = std::uint32_t(first);
        source.last = std::uint32_t(last);
    }
    // Neighbouring narrow bands share bins; removing duplicates converts each bin to dB once.
    std::sort(interpolatedBins.begin(), interpolatedBins.end());
    interpolatedBins.erase(std::unique(interpolatedBins.begin(), interpolatedBins.end()), interpolatedBins.end());
    for (auto* values : {&bandLevel, &bandNorm, &prevLevel, &smoothed, &peaks, &peakHold}) values->assign(n, 0.0f);
    bassRange = bandsCentredIn(20, 250, false);
    midRange = bandsCentredIn(250, 4000, false);
    trebleRange = bandsCentredIn(4000, 20000, false);
    kickRange = bandsCentredIn(40, 180, true);
    tableBuilt = true;
}

SpectrumAnalyzer::BandRange SpectrumAnalyzer::bandsCentredIn(float lowHz, float highHz, bool inclusive) const {
    // Centres rise with the band index, so every range is one run of bands.
    BandRange range{bandCentre.size(), bandCentre.size()};
    for (std::size_t i = 0; i < bandCentre.size(); ++i) {
        const float c = bandCentre[i];
        const bool inside = c >= lowHz && (inclusive ? c <= highHz : c < highHz);
        if (inside && range.begin == bandCentre.size()) range.begin = i;
        if (inside) range.end = i + 1;
    }
    // No matching centre gives an empty range, which meanSmoothed reads as 0.
    if (range.begin == bandCentre.size()) range = {0, 0};
    return range;
}

float SpectrumAnalyzer::meanSmoothed(BandRange range) const {
    if (range.end <= range.begin) return 0;
    float sum = 0;
    for (std::size_t i = range.begin; i < range.end; ++i) sum += smoothed[i];
    return sum / float(range.end - range.begin);
}

// The dB value of a bin is a rising function of its power, so a band's loudest bin is found on the
// power and only that one bin (and the few bins narrow bands read) pays for a logarithm.
void SpectrumAnalyzer::measureBands() {
    const auto toDb = [this](float power) { return 20.0f * std::log10(std::sqrt(power) * windowGain + kTinyAmplitude); };
    for (std::size_t k = 0; k < kBins; ++k) {
        binPower[k] = spectrum[k].real() * spectrum[k].real() + spectrum[k].imag() * spectrum[k].imag();
    }
    for (const std::uint32_t k : interpolatedBins) binDb[k] = toDb(binPower[k]);
    maxDb = kEmptyDb;
    bool any = false;
    for (std::size_t i = 0; i < bandSource.size(); ++i) {
        const BandSource& source = bandSource[i];
        float db = kEmptyDb;
        if (source.kind == Source::Interpolated) {
            db = binDb[source.first] + (binDb[source.last] - binDb[source.first]) * source.frac;
        } else if (source.kind == Source::Loudest) {
            db = toDb(*std::max_element(binPower.begin() + source.first, binPower.begin() + source.last + 1));
        }
        db += bandTilt[i];
        bandLevel[i] = db;
        // Maps -100..-30 dB to 0..1, so -65 dB becomes 0.5. This ignores the gain, unlike the
        // display levels.
        bandNorm[i] = std::clamp((db + 100.0f) / 70.0f, 0.0f, 1.0f);
        // The first band replaces the starting value, since the tilt can push a band below
        // kEmptyDb.
        maxDb = any ? std::max(maxDb, db) : db;
        any = true;
    }
}

float SpectrumAnalyzer::updateAutoGain(float t) {
    if (!config.autoGain) {
        autoGainRef = kFixedGainRef;
    } else if (maxDb > autoGainRef) {
        // The reference follows a louder band quickly but sinks by only 6 dB per second, so from 0
        // dB it takes 7 s to reach the lower limit of -42.
        autoGainRef += followShare(t, kGainRiseTau) * (maxDb - autoGainRef);
    } else {
        autoGainRef -= kGainFallPerSecond * t;
    }
    autoGainRef = std::clamp(autoGainRef, -42.0f, 6.0f);
    // Taking the louder side's reference keeps the level difference between the two channels
    // visible.
    return partner != nullptr ? std::max(autoGainRef, partner->autoGainRef) : autoGainRef;
}

void SpectrumAnalyzer::updateLevels(float ref, float t) {
    // With a reference of -6 dB and no extra gain the floor is -50 dB; a band at -28 dB gives x =
    // 0.5 and a target of about 0.35.
    const float floor = ref - config.gainDb - kDisplayRangeDb;
    const float attack = followShare(t, kAttackTau);
    // Smoothing 0 releases with 0.06 s, smoothing 1 with 0.4 s.
    const float release = followShare(t, std::max(1e-4f, 0.34f * config.smoothing + 0.06f));
    for (std::size_t i = 0; i < bandLevel.size(); ++i) {
        const float x = std::clamp((bandLevel[i] - floor) / kDisplayRangeDb, 0.0f, 1.0f);
        const float target = x * std::sqrt(x);  // x^1.5
        bandLevel[i] = target;
        smoothed[i] += (target > smoothed[i] ? attack : release) * (target - smoothed[i]);
        if (smoothed[i] >= peaks[i]) {
            peaks[i] = smoothed[i];
            peakHold[i] = kPeakHoldSeconds;
            continue;
        }
        peakHold[i] -= t;
        // After the hold time a peak falls at constant speed, but never below the band itself.
        if (peakHold[i] <= 0) peaks[i] = std::max(peaks[i] - kPeakFallPerSecond * t, smoothed[i]);
    }
}

void SpectrumAnalyzer::updateBeat(float t) {
    float levelSum = 0;
    float fluxSum = 0;
    for (std::size_t i = kickRange.begin; i < kickRange.end; ++i) {
        levelSum += bandLevel[i];
        fluxSum += std::max(0.0f, bandLevel[i] - prevLevel[i]);
    }
    const std::size_t m = kickRange.end - kickRange.begin;
    kickLevel = m > 0 ? levelSum / float(m) : levelSum;
    kickFlux = m > 0 ? fluxSum / float(m) : fluxSum;
    // Stored only after the flux has been taken; earlier, every difference would be zero.
    std::copy(bandLevel.begin(), bandLevel.end(), prevLevel.begin());
    const float a = followShare(t, kFluxTau);
    const float d = kickFlux - fluxMean;
    fluxMean += a * d;
    fluxVar += a * (d * d - fluxVar);

    sinceBeat += t;
    // The threshold adapts to the recent flux: mean 0.02 and variance 0.0004 give 0.02 + 0.03 +
    // 0.015 = 0.065. The gap and level tests reject double hits and faint kicks.
    frame.beat = kickFlux > fluxMean + 1.5f * std::sqrt(fluxVar) + 0.015f && sinceBeat > kMinBeatGap && kickLevel > 0.25f;
    if (frame.beat) {
        // Accepts only gaps that correspond to 40..200 beats per minute, so a pause does not
        // distort the median.
        if (sinceBeat > kMinInterval && sinceBeat < kMaxInterval) {
            intervals[intervalNext] = sinceBeat;
            intervalNext = (intervalNext + 1) % intervals.size();
            intervalCount = std::min(intervalCount + 1, intervals.size());
            std::array<float, 12> sorted = intervals;
            // The ring fills from index 0, so the first intervalCount entries are the valid ones.
            // The median shrugs off single missed or extra beats.
            std::sort(sorted.begin(), sorted.begin() + std::ptrdiff_t(intervalCount));
            medianInterval = sorted[intervalCount / 2];
        }
        sinceBeat = 0;
        beatPulse = 1;
    }
    beatPulse *= std::exp(-t / kBeatPulseTau);
}

void SpectrumAnalyzer::updateTempo() {
    // Tempo starts after four intervals. A median of 0.5 s means 120; the first value is taken
    // directly, later ones move a fifth of the way per call.
    if (intervalCount >= 4) {
        const float tempo = 60.0f / medianInterval;
        bpm = bpm == 0 ? tempo : bpm + 0.2f * (tempo - bpm);
    }
    if (sinceBeat > kTempoForgetSeconds) {
        // Count and write index are reset together, as updateBeat expects the valid entries at the
        // front.
        intervalCount = 0;
        intervalNext = 0;
        bpm = 0;
    }
}

void SpectrumAnalyzer::updateLoudness(float t) {
    const float mean = float(sumOfSquares(input) / double(input.size()));
    // The small addend keeps the logarithm finite for digital silence, and the result stops at -90
    // dB.
    const float loudness = std::max(-90.0f, 10.0f * std::log10(mean + 1e-12f));
    fastDb += followShare(t, 0.3f) * (loudness - fastDb);
    slowDb += followShare(t, loudness > slowDb ? 2.0f : 8.0f) * (loudness - slowDb);
    // Compares the present with the recent past: equal loudness gives 0.75, 3 dB above gives 1 and
    // 9 dB below gives 0.
    frame.intensity = std::clamp((fastDb - slowDb + 9.0f) / 12.0f, 0.0f, 1.0f);
}

// A drop: the beat returns at full loudness after more than 3 s of breakdown.
void SpectrumAnalyzer::updateDrop(float t) {
    if (fastDb - slowDb < -4.0f || sinceBeat > 2.0f) {
        breakdownTime += t;
    } else {
        // Normal sound pays the breakdown time back at half speed, so a stray beat does not erase
        // it.
        breakdownTime = std::max(0.0f, breakdownTime - 0.5f * t);
    }
    sinceDrop += t;
    // Relies on updateBeat and updateLoudness having run in this frame; the 8 s gap keeps one
    // return from counting twice.
    frame.drop = breakdownTime > kDropBreakdownSeconds && frame.beat && fastDb - slowDb > -3.0f && sinceDrop > kDropGapSeconds;
    if (frame.drop) {
        breakdownTime = 0;
        sinceDrop = 0;
    }
}

void SpectrumAnalyzer::updateWaveform(float t) {
    const std::size_t n = input.size();
    const std::size_t lowest = std::max<std::size_t>(1, n - std::min(n, kWindow));
    // Fallback start when no crossing is found. It leaves 1024 samples to read, and input must be
    // at least that long because the subtraction is unsigned.
    std::size_t start = n - 1024;
    for (std::size_t j = n - 1024; j > lowest; --j) {
        // Starting at the latest rising zero crossing keeps a steady tone from jumping sideways
        // between frames.
        if (input[j - 1] < 0 && input[j] >= 0) {
            start = j;
            break;
        }
    }
    float peak = 0;
    for (std::size_t s = 0; s < kWaveform; ++s) {
        waveform[s] = (input[start + 2 * s] + input[start + 2 * s + 1]) / 2.0f;
        peak = std::max(peak, std::abs(waveform[s]));
    }
    // The scale jumps up to a new peak and decays over 0.8 s; the lower limit of 0.02 keeps faint
    // noise from filling the display.
    waveScale = std::max(0.02f, std::max(waveScale * std::exp(-t / 0.8f), peak));
    const float scale = partner != nullptr ? std::max(waveScale, partner->waveScale) : waveScale;
    for (float& sample : waveform) {
        const float v = std::clamp(sample / scale, -1.0f, 1.0f);
        // The power lifts quiet parts while keeping the sign: half scale becomes about 0.55 and
        // full scale 0.9.
        sample = std::copysign(std::pow(std::abs(v), 0.7f) * 0.9f, v);
    }
}

const AudioFrame& SpectrumAnalyzer::process(float dt) {
    // Bounds the step, so a stalled frame counts as at most 0.25 s in all the timers.
    const float t = dt < kMinDt ? kMinDt : std::min(dt, kMaxDt);
    for (std::size_t i = 0; i < kWindow; ++i) windowed[i] = input[i] * window[i];
    fft.forwardReal(windowed, spectrum);
    measureBands();
    updateLevels(updateAutoGain(t), t);
    frame.bass = meanSmoothed(bassRange);
    frame.mid = meanSmoothed(midRange);
    frame.treble = meanSmoothed(trebleRange);
    frame.level = meanSmoothed({0, smoothed.size()});
    updateBeat(t);
    updateTempo();
    updateLoudness(t);
    updateDrop(t);
    updateWaveform(t);
    // A single frame at -70 dB or louder restarts the count, so short gaps in the music are not
    // reported as silence.
    silentTime = maxDb < kSilenceDb ? silentTime + t : 0.0f;
    frame.silent = silentTime > kSilenceSeconds;
    // The dynamics get bandNorm instead of the display levels, because automatic gain would
    // flatten the loudness changes they look for.
    frame.music = dynamics.update(bandNorm, frame.drop, maxDb >= kSilenceDb, t);
    frame.bands = smoothed;
    frame.peaks = peaks;
    frame.waveform = waveform;
    frame.beatPulse = beatPulse;
    frame.bpm = bpm;
    return frame;
}

}  // namespace velm
