/*
 * Runs a block of samples through a chain of peaking filters and then scales it down by the
 * highest boost the chain produces. New gains are stored as atomics and announced by a version
 * bump; the next processed block notices the bump or a new sample rate and redesigns the filters
 * before it touches a sample. Coefficients, filter memory and output gain have no lock, so they
 * belong to the thread that processes.
 */
#include "playback/Equalizer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velm {
namespace {

constexpr float kMaxGainDb = 12.0f;
constexpr float kAudibleDb = 0.05f;
constexpr float kMaxCentreFraction = 0.45f;
constexpr float kQDivisor = 2.82f;  // 2 x Q with Q = 1.41
constexpr float kDenormal = 1e-20f;
constexpr float kResponseStartHz = 20.0f;
constexpr float kResponseEndHz = 20000.0f;
constexpr float kResponseStep = 1.06f;

struct Coefficients {
    float b0, b1, b2, a1, a2;
};

// Peaking filter of the Audio EQ Cookbook, normalised by a0.
Coefficients peaking(float gainDb, float centre, float fs) {
    // Keeps the centre below half the sample rate, where the filter would degenerate: at 32 kHz
    // the 16 kHz band moves to 14.4 kHz.
    const float f0 = std::min(kMaxCentreFraction * fs, centre);
    const float a = std::pow(10.0f, gainDb / 40.0f);
    const float w0 = 2.0f * std::numbers::pi_v<float> * f0 / fs;
    const float alpha = std::sin(w0) / kQDivisor;
    const float cosW0 = std::cos(w0);
    const float a0 = 1.0f + alpha / a;
    return {(1.0f + alpha * a) / a0, -2.0f * cosW0 / a0, (1.0f - alpha * a) / a0, -2.0f * cosW0 / a0,
            (1.0f - alpha / a) / a0};
}

bool audible(float gainDb) {
    return std::fabs(gainDb) > kAudibleDb;
}

}  // namespace

void Equalizer::setGains(const std::array<float, kBands>& gainsDb, bool enable) {
    for (size_t i = 0; i < kBands; ++i) gains[i].store(std::clamp(gainsDb[i], -kMaxGainDb, kMaxGainDb));
    enabled.store(enable);
    // Bumped after the stores, so a process() that sees the new version also finds the new gains.
    version.fetch_add(1);
}

float Equalizer::responseDb(const std::array<float, kBands>& gainsDb, float f, float fs) {
    // The inverse of z on the unit circle, which is what the delays in the transfer function
    // multiply by.
    const std::complex<float> z = std::polar(1.0f, -2.0f * std::numbers::pi_v<float> * f / fs);
    const std::complex<float> z2 = z * z;
    float sum = 0.0f;
    for (size_t i = 0; i < kBands; ++i) {
        if (!audible(gainsDb[i])) continue;
        const Coefficients c = peaking(gainsDb[i], kFrequencies[i], fs);
        const std::complex<float> h = (c.b0 + c.b1 * z + c.b2 * z2) / (1.0f + c.a1 * z + c.a2 * z2);
        // Filters in series multiply, so their decibels add; the floor of 1e-6 keeps the logarithm
        // away from zero.
        sum += 20.0f * std::log10(std::max(std::abs(h), 1e-6f));
    }
    return sum;
}

void Equalizer::redesign(uint32_t sampleRate) {
    // Read before the gains: a setGains() during the design leaves the versions different, and the
    // next block designs again.
    appliedVersion = version.load();
    appliedRate = sampleRate;
    const float fs = static_cast<float>(sampleRate);
    std::array<float, kBands> snapshot{};
    float largest = 0.0f;
    bool anyAudible = false;
    for (size_t i = 0; i < kBands; ++i) {
        snapshot[i] = gains[i].load();
        const Coefficients c = peaking(snapshot[i], kFrequencies[i], fs);
        coeffs[i] = {c.b0, c.b1, c.b2, c.a1, c.a2};
        largest = std::max(largest, snapshot[i]);
        anyAudible = anyAudible || audible(snapshot[i]);
    }
    const bool wasActive = active;
    active = enabled.load() && anyAudible;
    // Filter memory from before the pause belongs to old audio and would be heard as a click.
    if (active && !wasActive) std::fill(&state[0][0][0], &state[0][0][0] + kBands * kMaxChannels * 2, 0.0f);
    if (!active) {
        preamp = 1.0f;
        return;
    }
    // Starts from the largest band gain because the 6 % frequency steps can miss a band's exact
    // centre. Neighbouring boosts overlap, so the sweep may find more than that; a 6 dB peak gives
    // a preamp of about 0.5, and pure cuts leave it at 1.
    float peak = largest;
    for (float f = kResponseStartHz; f < kResponseEndHz; f *= kResponseStep) {
        peak = std::max(peak, responseDb(snapshot, f, fs));
    }
    preamp = std::pow(10.0f, -std::max(peak, 0.0f) / 20.0f);
}

void Equalizer::process(float* samples, size_t frames, size_t channels, uint32_t sampleRate) {
    if (version.load() != appliedVersion || sampleRate != appliedRate) redesign(sampleRate);
    if (channels == 0 || !active) return;
    const size_t filtered = std::min(channels, kMaxChannels);
    for (size_t band = 0; band < kBands; ++band) {
        if (!audible(gains[band].load())) continue;
        const Biquad& c = coeffs[band];
        for (size_t ch = 0; ch < filtered; ++ch) {
            float z1 = state[band][ch][0];
            float z2 = state[band][ch][1];
            float* sample = samples + ch;
            for (size_t i = 0; i < frames; ++i, sample += channels) {
                const float x = *sample;
                // Transposed direct form II: z1 and z2 carry the history from sample to sample,
                // and through state from block to block.
                const float y = c.b0 * x + z1;
                z1 = c.b1 * x - c.a1 * y + z2;
                z2 = c.b2 * x - c.a2 * y;
                *sample = y;
            }
            // Clears tiny leftovers after a sound fades out, since denormal floats can be very
            // slow to compute with.
            state[band][ch][0] = std::fabs(z1) < kDenormal ? 0.0f : z1;
            state[band][ch][1] = std::fabs(z2) < kDenormal ? 0.0f : z2;
        }
    }
    for (size_t i = 0; i < frames; ++i) {
        // Channels past the eighth are neither filtered nor scaled.
        for (size_t ch = 0; ch < filtered; ++ch) samples[i * channels + ch] *= preamp;
    }
}

}  // namespace velm
