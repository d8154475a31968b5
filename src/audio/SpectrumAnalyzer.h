// Turns the newest 2048 samples of a capture ring into one AudioFrame per video frame: log-spaced
// bands with automatic gain and smoothing, peaks, a stable waveform, beats, tempo, drops, silence
// and the song dynamics. One thread at a time; process() allocates nothing.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "audio/AudioFrame.h"
#include "audio/Fft.h"
#include "audio/MusicDynamics.h"
#include "audio/SampleRing.h"

namespace velm {

struct AnalyzerConfig {
    int bands = 96;
    float minHz = 30;
    float maxHz = 16000;
    float gainDb = 0;
    float smoothing = 0.55f;
    bool autoGain = true;
};

class SpectrumAnalyzer {
public:
    static constexpr std::size_t kWindow = 2048;
    static constexpr std::size_t kBins = kWindow / 2 + 1;
    static constexpr std::size_t kWaveform = 512;

    SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // A rate of 0 stands for 48000. Rebuilds the band table only when band count, range or rate
    // changed; gain, smoothing and auto gain take effect at once.
    void configure(const AnalyzerConfig& config, std::uint32_t rate);
    void rebuildBands();

    // The samples process() analyses, oldest first; fill it before calling process().
    std::span<float> inputWindow() { return input; }
    template <std::size_t N>
    void readFrom(const SampleRing<N>& ring) {
        ring.readLatest(input);
    }

    // Analyses the input window; dt is the frame time in seconds. Valid until the next call.
    const AudioFrame& process(float dt);

    // Analyses the newest samples of source with the newest samples of second (the microphone)
    // added sample by sample.
    template <std::size_t N>
    const AudioFrame& update(const SampleRing<N>& source, const SampleRing<N>& second, float dt) {
        source.readLatest(input);
        second.readLatest(mix);
        for (std::size_t i = 0; i < input.size(); ++i) input[i] += mix[i];
        return process(dt);
    }

    const AudioFrame& result() const { return frame; }
    const AnalyzerConfig& currentConfig() const { return config; }
    std::uint32_t currentRate() const { return sampleRate; }

    // The other channel's analyser of a stereo pair: both then share the louder side's gain and
    // waveform scale. Null for every other analyser.
    SpectrumAnalyzer* partner = nullptr;

private:
    // Where a band's dB value comes from: the loudest bin of a range, or for a band narrower than a
    // bin the dB values of two neighbouring bins interpolated.
    enum class Source : std::uint8_t { Loudest, Interpolated, Empty };
    struct BandSource {
        Source kind = Source::Empty;
        std::uint32_t first = 0;  // first bin (loudest) or lower bin (interpolated)
        std::uint32_t last = 0;   // last bin (loudest) or upper bin (interpolated)
        float frac = 0;           // interpolation weight of the upper bin
    };
    struct BandRange {
        std::size_t begin = 0;  // first band of a frequency range
        std::size_t end = 0;    // one past the last
    };

    void measureBands();
    float updateAutoGain(float dt);
    void updateLevels(float ref, float dt);
    void updateBeat(float dt);
    void updateTempo();
    void updateLoudness(float dt);
    void updateDrop(float dt);
    void updateWaveform(float dt);
    BandRange bandsCentredIn(float lowHz, float highHz, bool inclusive) const;
    float meanSmoothed(BandRange range) const;

    AnalyzerConfig config;
    std::uint32_t sampleRate = 48000;
    Fft fft{kWindow};
    std::vector<float> input = std::vector<float>(kWindow);
    std::vector<float> mix = std::vector<float>(kWindow);
    std::vector<float> window = std::vector<float>(kWindow);
    std::vector<float> windowed = std::vector<float>(kWindow);
    std::vector<std::complex<float>> spectrum = std::vector<std::complex<float>>(kBins);
    std::vector<float> binPower = std::vector<float>(kBins);        // |X|^2 of each bin
    std::vector<float> binDb = std::vector<float>(kBins, -120.0f);  // only the bins narrow bands read
    std::vector<std::pair<float, float>> bandBins;                  // fractional bin edges
    std::vector<float> bandTilt;                                    // +3 dB per octave above 1 kHz
    std::vector<float> bandCentre;                                  // Hz
    std::vector<float> bandLevel;                                   // dB, then target level 0..1
    std::vector<float> bandNorm;                                    // input of the music dynamics
    std::vector<float> prevLevel;
    std::vector<float> smoothed;
    std::vector<float> peaks;
    std::vector<float> peakHold;
    std::vector<BandSource> bandSource;
    std::vector<std::uint32_t> interpolatedBins;  // bins whose dB value narrow bands read
    BandRange bassRange, midRange, trebleRange, kickRange;
    std::array<float, kWaveform> waveform{};
    float windowGain = 1;
    float autoGainRef = -20;
    float waveScale = 0.1f;
    float fluxMean = 0;
    float fluxVar = 0;
    float sinceBeat = 10;
    float beatPulse = 0;
    std::array<float, 12> intervals{};
    std::size_t intervalCount = 0;
    std::size_t intervalNext = 0;
    float medianInterval = 0;  // of the stored intervals, recomputed when one is stored
    float bpm = 0;
    float silentTime = 10;
    float fastDb = -60;
    float slowDb = -60;
    float breakdownTime = 0;
    float sinceDrop = 100;
    float maxDb = -120;
    float kickFlux = 0;
    float kickLevel = 0;
    bool tableBuilt = false;
    MusicDynamics dynamics;
    AudioFrame frame;
};

}  // namespace velm
