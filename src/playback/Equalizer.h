// Ten-band graphic equalizer of the player's output: gains set on the UI thread, filtering in place on
// the audio thread, no locks (atomics and a version counter between the two).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velm {

class Equalizer {
public:
    static constexpr size_t kBands = 10;
    static constexpr size_t kMaxChannels = 8;
    static constexpr std::array<float, kBands> kFrequencies = {31.25f, 62.5f, 125.0f, 250.0f, 500.0f,
                                                               1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

    // UI thread: gains in dB (clamped to -12..+12) and the on switch; the next process() redesigns.
    void setGains(const std::array<float, kBands>& gainsDb, bool enable);

    // Summed magnitude response in dB of the audible bands at frequency f for rate fs.
    static float responseDb(const std::array<float, kBands>& gainsDb, float f, float fs);

    // Audio thread: filters an interleaved block of frames x channels in place. Flat or disabled: untouched.
    void process(float* samples, size_t frames, size_t channels, uint32_t sampleRate);

    // The linear output gain after the filters (audio thread only; 1 while inactive).
    float preampGain() const { return preamp; }
    bool isActive() const { return active; }

private:
    struct Biquad {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised by a0
    };

    void redesign(uint32_t sampleRate);

    std::array<std::atomic<float>, kBands> gains{};  // dB, written by setGains
    std::atomic<bool> enabled{false};                // the user's switch
    std::atomic<uint32_t> version{0};                // bumped by every setGains
    uint32_t appliedVersion = 0;                     // version the coefficients were designed for
    uint32_t appliedRate = 0;                        // rate they were designed for; 0 forces a design
    bool active = false;                             // filtering runs
    float preamp = 1.0f;                             // linear gain after the filters
    std::array<Biquad, kBands> coeffs{};             // one peaking filter per band
    float state[kBands][kMaxChannels][2] = {};       // z1, z2 per band and channel
};

}  // namespace velm
