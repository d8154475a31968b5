// The per-frame analysis of the music: configures the main, stereo and voice analysers from the
// settings, keeps the microphone open while the settings ask for it (retrying a failed one every
// 10 s), and produces the main frame, an optional stereo pair and optional voice values.
// Main thread only; the rings are read without locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "audio/AudioFrame.h"
#include "audio/CaptureShared.h"
#include "audio/MicCapture.h"
#include "audio/SpectrumAnalyzer.h"
#include "audio/VoiceDetector.h"

namespace velm {

struct Settings;

inline constexpr std::size_t kVoiceBands = 32;

// The configuration of the main analyser (and of the stereo pair) taken from the settings.
AnalyzerConfig mainAnalyzerConfig(const Settings& settings);
// The voice analyser's fixed configuration: 32 bands over 100..4000 Hz.
AnalyzerConfig voiceAnalyzerConfig();

struct FrameAnalysisResult {
    const AudioFrame* main = nullptr;
    const AudioFrame* left = nullptr;  // the stereo pair; both null when there is none this frame
    const AudioFrame* right = nullptr;
    std::optional<VoiceValues> voice;     // from the microphone or the synthetic demo voice
    std::span<const float> voiceBands;    // 32 voice band levels while voice is set
};

class FrameAnalysis {
public:
    // chosen: the capture that stands for the music this frame; dt: frame time in seconds;
    // time: run time in seconds (microphone retries, demo voice); voiceDemo: the synthetic voice
    // is wanted when no microphone gives one. The result is valid until the next call.
    const FrameAnalysisResult& analyze(const Settings& settings, const CaptureShared& chosen, float dt, double time,
                                       bool voiceDemo);

    // A synthetic singer for showing the voice layer: fills bands with two moving peaks.
    static VoiceValues demoVoice(double time, std::span<float, kVoiceBands> bands);

    // The open microphone, or null; its status and name are shown in the interface.
    const MicCapture* microphone() const { return mic.get(); }
    MicCapture* microphone() { return mic.get(); }

    SpectrumAnalyzer analyzer;
    SpectrumAnalyzer analyzerLeft;
    SpectrumAnalyzer analyzerRight;
    SpectrumAnalyzer analyzerVoice;
    VoiceDetector voiceDetector;

private:
    bool keepMicrophone(const Settings& settings, std::uint32_t rate, double time);
    void analyzeStereo(const AnalyzerConfig& config, const CaptureShared& chosen, bool withMic, float dt);
    void analyzeVoice(const CaptureShared& chosen, float dt);

    std::unique_ptr<MicCapture> mic;
    double micRetryAt = 0;  // run time of the next attempt after a failure
    bool micWarned = false; // the failure was logged in this run of failures
    std::array<float, kVoiceBands> demoBands{};
    std::array<float, SpectrumAnalyzer::kWindow> playback{};  // scratch for the playback level
    FrameAnalysisResult result;
};

}  // namespace velm
