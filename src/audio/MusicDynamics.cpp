/*
 * Turns the band levels of each frame into slow musical measures and a section with hysteresis.
 * Each update first measures the bands, then runs onsets, priming, the level followers and the
 * range, and derives trend, build-up, impact, outro and calm from them before the section is
 * chosen. The order matters, because later steps read values that earlier ones wrote in the same
 * update. Levels are judged against the range heard so far, so quiet and loud tracks give
 * comparable energies.
 */
#include "audio/MusicDynamics.h"

#include <algorithm>
#include <cmath>

#include "core/Follow.h"

namespace velm {
namespace {

constexpr float kMaxDt = 0.1f;
constexpr float kBassShare = 0.265625f;
constexpr float kMiddleShare = 0.671875f;
constexpr float kActiveMean = 0.025f;
constexpr float kFluxTau = 6.0f;
constexpr float kFluxFloor = 0.004f;
constexpr float kEdgeFluxTau = 4.0f;
constexpr float kEdgeFluxFloor = 0.002f;
constexpr float kPrimeSeconds = 0.4f;
constexpr float kPinSeconds = 4.0f;
constexpr float kRampSeconds = 6.0f;
constexpr float kRangeWidth = 0.2f;
constexpr float kRangeTau = 45.0f;
constexpr float kCoolDown = 6.0f;
constexpr float kImpactTau = 0.55f;
constexpr float kConfirmSeconds = 0.7f;
constexpr float kBuildUpEntrySeconds = 1.5f;
// Indexed by section kind, in seconds: a groove (1) has to last 2.5 s before it can give way to an
// ordinary change.
constexpr float kMinSectionTime[6] = {3.0f, 2.5f, 2.0f, 1.2f, 4.0f, 3.0f};

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

float onsetRatio(float flux, float average, float floor) {
    // The floor stops tiny flux in quiet passages from counting as a full onset. With flux 0.002,
    // average 0.001 and floor 0.004 the result is 0.002 / 0.01 = 0.2.
    return clamp01(flux / (2.5f * std::max(average, floor)));
}

}  // namespace

void MusicDynamics::Follower::step(float x, float dt) {
    // Picks the time constant by direction, so one follower can jump up quickly and sink slowly.
    const float tau = std::max(1e-4f, x > value ? rise : fall);
    value += followShare(dt, tau) * (x - value);
}

MusicDynamics::BandStats MusicDynamics::measureBands(std::span<const float> bands) {
    BandStats stats;
    const std::size_t n = bands.size();
    // Fewer than two bands give all-zero stats, which also keeps n - 1 below from being zero.
    if (n < 2) return stats;
    // A new band count takes the current bands as their own predecessors, so the change does not
    // show up as a burst of flux.
    if (previous.size() != n) previous.assign(bands.begin(), bands.end());
    // With 64 bands the shares give s1 = 17 and s2 = 43: bands 0..16 are bass, 17..42 middle and
    // 43..63 treble.
    const std::size_t s1 = static_cast<std::size_t>(std::lround(kBassShare * float(n)));
    const std::size_t s2 = static_cast<std::size_t>(std::lround(kMiddleShare * float(n)));
    float bassSum = 0, bassFlux = 0, middleFlux = 0, trebleFlux = 0, total = 0, centroid = 0;
    const float toPosition = 1.0f / float(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        float v = bands[i];
        if (!std::isfinite(v) || v < 0) v = 0;
        if (i < s1) bassSum += v;
        const float rise = v - previous[i];
        previous[i] = v;
        if (rise > 0) (i < s1 ? bassFlux : i < s2 ? middleFlux : trebleFlux) += rise;
        total += v;
        centroid += float(i) * toPosition * v;
    }
    stats.bass = bassSum / float(std::max<std::size_t>(s1, 1));
    stats.mean = total / float(n);
    stats.flux = (bassFlux + middleFlux + trebleFlux) / float(n);
    stats.bassFlux = bassFlux / float(n);
    stats.trebleFlux = trebleFlux / float(n);
    stats.centroid = centroid;
    return stats;
}

const MusicState& MusicDynamics::update(std::span<const float> bands, bool drop, bool hasSignal, float dt) {
    if (!std::isfinite(dt)) dt = 0;
    dt = std::clamp(dt, 0.0f, kMaxDt);
    state.impactNow = 0;

    const BandStats stats = measureBands(bands);
    state.active = stats.mean > kActiveMean && hasSignal;
    // Dividing by the sum of all bands turns the centroid into a mean position. Bands 0, 1, 1 sit
    // at 0, 0.5 and 1, so 1.5 / 2 = 0.75. The active test guarantees a divisor above zero.
    if (state.active) brightness.step(clamp01(stats.centroid / (stats.mean * float(bands.size()))), dt);
    brightnessSlow.step(brightness.value, dt);

    updateOnsets(stats, dt);
    updatePriming(stats, hasSignal, dt);

    for (Follower* f : {&slow, &medium, &fast, &levelShort, &levelLong}) f->step(stats.mean, dt);
    bassFast.step(stats.bass, dt);
    bassSlow.step(stats.bass, dt);

    const float m = medium.value;
    // The range learns only from primed sound, so silence and the first moments of a track do not
    // stretch it.
    if (state.active && primed) updateRange(m, dt);
    state.fastEnergy = position(fast.value);
    state.relativeEnergy = position(m);
    state.slowEnergy = position(slow.value);
    positionShort = position(levelShort.value);
    positionLong = position(levelLong.value);

    mediumTrend.step(m, dt);
    // The medium level's lead over its own delayed copy, relative to the range. A lead of 0.05 in
    // a range of 0.2 gives a target of 0.55.
    trend.step(2.2f * (m - mediumTrend.value) / std::max(rangeHigh - rangeLow, kRangeWidth), dt);
    state.trend = std::clamp(trend.value, -1.0f, 1.0f);

    updateBuildUp(dt);
    // Counts only when the fast level falls more than 0.18 below the medium one. At 0.4 against
    // 0.8 the dip is 0.22, and a build-up of 0.5 makes the target 6 * 0.22 * 0.5 = 0.66.
    const float dip = state.relativeEnergy - state.fastEnergy - 0.18f;
    preDrop.step(clamp01(6.0f * std::max(dip, 0.0f) * state.buildUp), dt);
    state.preDrop = preDrop.value;

    updateImpact(drop, dt);

    const float down = std::max(-state.trend, 0.0f);
    outro.step(clamp01((state.slowEnergy + 0.4f) * down * 1.6f +
                       std::max(0.0f, state.slowEnergy - state.relativeEnergy - 0.1f)),
               dt);
    state.outro = outro.value;
    // Both few onsets and low energy are needed, since the factors multiply; without active sound
    // the target is full calm.
    const float calmRaw = state.active ? clamp01(1.2f - onsetEnergy.value) * clamp01(1.0f - 1.25f * state.relativeEnergy)
                                       : 1.0f;
    calm.step(calmRaw, dt);
    state.calm = calm.value;

    updateSection(dt);
    return state;
}

void MusicDynamics::updateOnsets(const BandStats& stats, float dt) {
    fluxAverage = follow(fluxAverage, stats.flux, dt, kFluxTau);
    bassFluxAverage = follow(bassFluxAverage, stats.bassFlux, dt, kEdgeFluxTau);
    trebleFluxAverage = follow(trebleFluxAverage, stats.trebleFlux, dt, kEdgeFluxTau);
    onsets.step(onsetRatio(stats.flux, fluxAverage, kFluxFloor), dt);
    bassOnsets.step(onsetRatio(stats.bassFlux, bassFluxAverage, kEdgeFluxFloor), dt);
    onsetEnergy.step(onsets.value, dt);
    trebleOnsets.step(onsetRatio(stats.trebleFlux, trebleFluxAverage, kEdgeFluxFloor), dt);
    onsetEnergySlow.step(onsetEnergy.value, dt);
    state.onsets = onsets.value;
    state.bassOnsets = bassOnsets.value;
    state.trebleOnsets = trebleOnsets.value;
}

void MusicDynamics::updatePriming(const BandStats& stats, bool hasSignal, float dt) {
    // Losing the signal forces a new priming, while a passage that is merely too quiet to be
    // active keeps the old one.
    if (!hasSignal) {
        primed = false;
        warmUp = 0;
    }
    if (state.active && !primed) {
        warmUp += dt;
        if (warmUp >= kPrimeSeconds) {
            primed = true;
            sincePriming = 0;
        }
        // Until priming ends, the followers are pinned to the current level, so the slow ones do
        // not climb from zero and pass for a rising trend.
        for (Follower* f : {&fast, &medium, &slow, &levelShort, &levelLong, &mediumTrend}) f->value = stats.mean;
        bassFast.value = stats.bass;
        bassSlow.value = stats.bass;
        brightnessSlow.value = brightness.value;
        onsetEnergySlow.value = onsetEnergy.value;
    }
    sincePriming += dt;
    // Pinning the slow references for 4 s more keeps both rises in updateBuildUp at zero while the
    // track settles.
    if (sincePriming < kPinSeconds) {
        brightnessSlow.value = brightness.value;
        onsetEnergySlow.value = onsetEnergy.value;
    }
}

void MusicDynamics::updateRange(float m, float dt) {
    if (!rangeKnown) {
        rangeLow = m - 0.5f * kRangeWidth;
        rangeHigh = m + 0.5f * kRangeWidth;
        rangeKnown = true;
    }
    const float a = followShare(dt, kRangeTau);
    // New extremes are taken at once and forgotten slowly, the lower edge at half the speed of the
    // upper one.
    rangeLow = m < rangeLow ? m : rangeLow + 0.5f * a * (m - rangeLow);
    rangeHigh = m > rangeHigh ? m : rangeHigh + a * (m - rangeHigh);
}

float MusicDynamics::position(float x) const {
    if (!rangeKnown) return 0.5f;
    const float w = std::max(rangeHigh - rangeLow, kRangeWidth);
    // A range narrower than 0.2 is widened around its middle: 0.45..0.55 is read as 0.4..0.6, so
    // small wobbles do not swing the position from 0 to 1.
    const float base = std::min(rangeLow, (rangeLow + rangeHigh) / 2 - w / 2);
    return clamp01((x - base) / w);
}

void MusicDynamics::updateBuildUp(float dt) {
    coolDown = std::max(0.0f, coolDown - dt);
    const float up = std::max(state.trend, 0.0f);
    const float down = std::max(-state.trend, 0.0f);
    float drive = 0;
    if (state.active && coolDown == 0) {
        const float onsetRise = std::max(0.0f, onsetEnergy.value - onsetEnergySlow.value);
        const float brightRise = std::max(0.0f, 6.0f * (brightness.value - brightnessSlow.value));
        // Brightness and onset rises fade in from 4 s to 10 s after priming; the level trend
        // counts from the start.
        const float ramp = clamp01((sincePriming - kPinSeconds) / kRampSeconds);
        drive = 2.2f * up + ramp * (0.5f * brightRise + (2.2f * up + 0.5f) * 2.0f * onsetRise);
    }
    const float idle = state.active ? 0.0f : 0.5f;
    // Without drive the build-up drains by 0.036 per second in steady sound and by 0.186 without
    // active sound. A trend of 0.5 alone adds 0.385 per second before that loss.
    accumulator = clamp01(accumulator + (0.35f * drive - 0.3f * (0.9f * down + 0.12f + idle)) * dt);
    // A level that stays at the top without rising further is no build-up, so it fades with a 3 s
    // time constant.
    if (state.relativeEnergy > 0.92f && state.trend < 0.05f) accumulator *= std::exp(-dt / 3.0f);
    state.buildUp = accumulator;
}

void MusicDynamics::updateImpact(bool drop, float dt) {
    if (state.active && primed && coolDown == 0) {
        const float bassRise = bassFast.value - bassSlow.value;
        // A bass rise of 0.12 gives exactly the threshold 0.32; a jump of the overall level by
        // more than 0.32 of the range can replace it. A drop from the analyser bypasses these
        // tests, but not the cool-down or priming.
        const float score = std::max((bassRise - 0.12f) * 3.0f + 0.32f, positionShort - positionLong);
        const bool hit = (score > 0.32f && bassRise > 0.05f && state.bassOnsets > 0.35f) || drop;
        if (hit) {
            const float strength = clamp01(0.4f * state.buildUp + 1.2f * std::max(score, 0.0f) + 0.45f);
            state.impactNow = std::max(0.05f, strength);
            impactValue = std::max(impactValue, strength);
            coolDown = kCoolDown;
            // Cleared only after the strength has used state.buildUp, so the tension before the
            // hit makes it stronger.
            accumulator = 0;
        }
    }
    impactValue *= std::exp(-dt / kImpactTau);
    state.impact = impactValue;
}

int MusicDynamics::sectionCandidate() const {
    const int section = state.section;
    if (section == kSectionImpact) return state.relativeEnergy > 0.62f ? kSectionPeak : kSectionGroove;
    // Staying takes less than entering (0.25 against 0.5), so values near one threshold do not
    // make the section flicker.
    if (state.buildUp > (section == kSectionBuildUp ? 0.25f : 0.5f)) return kSectionBuildUp;
    if (state.buildUp < 0.35f) {
        if (section == kSectionPeak && state.slowEnergy > 0.45f && state.relativeEnergy > 0.58f) return kSectionPeak;
        if (section != kSectionPeak && state.trend < 0.25f && state.slowEnergy > 0.6f && state.relativeEnergy > 0.8f) {
            return kSectionPeak;
        }
    }
    if (state.calm > (section == kSectionCalm ? 0.45f : 0.8f)) return kSectionCalm;
    if ((section == kSectionPeak || section == kSectionOutro) &&
        state.outro > (section == kSectionOutro ? 0.12f : 0.3f)) {
        return kSectionOutro;
    }
    // Calm between 0.68 and 0.8 gets here only after the outro test, so a fading peak can become
    // an outro first.
    return state.calm <= 0.68f ? kSectionGroove : kSectionCalm;
}

void MusicDynamics::updateSection(float dt) {
    state.sectionTime += dt;
    const auto change = [this](int kind) {
        state.previousSection = state.section;
        state.section = kind;
        state.sectionTime = 0;
        pending = false;
        pendingTime = 0;
    };
    if (!state.active) {
        if (state.section != kSectionCalm && state.sectionTime > kMinSectionTime[state.section]) change(kSectionCalm);
        return;
    }
    // A hit switches at once, without minimum time or confirmation.
    if (state.impactNow > 0) {
        if (state.section != kSectionImpact) change(kSectionImpact);
        return;
    }
    const int candidate = sectionCandidate();
    if (candidate == state.section) {
        pending = false;
        pendingTime = 0;
        return;
    }
    // A build-up may interrupt any section after 1.5 s. Other candidates wait for the current
    // section's minimum, then must hold for 0.7 s without changing: leaving a groove takes about
    // 3.2 s at the earliest.
    const float required = candidate == kSectionBuildUp ? kBuildUpEntrySeconds : kMinSectionTime[state.section];
    if (state.sectionTime < required) return;
    if (!pending || pendingKind != candidate) {
        pending = true;
        pendingKind = candidate;
        pendingTime = 0;
    }
    pendingTime += dt;
    if (pendingTime >= kConfirmSeconds) change(candidate);
}

}  // namespace velm
