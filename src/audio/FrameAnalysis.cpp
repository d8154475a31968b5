/*
 * Produces one frame's analysis from the chosen sound source and, if wanted, the microphone. The
 * mono ring is analysed every time; stereo and voice results are added when settings and sources
 * allow. The microphone is either mixed into the music's analysers or given its own analyser and
 * voice detector. Its capture is opened, replaced and dropped here as part of each frame, before
 * anything takes a pointer to it.
 */
#include "audio/FrameAnalysis.h"

#include <cmath>

#include "audio/SampleMath.h"
#include "core/Settings.h"

namespace velm {
namespace {

constexpr double kMicRetrySeconds = 10.0;
constexpr int kMicStyleTogether = 1;  // voice and music analysed as one
constexpr int kSourceSystem = 0;

template <typename Ring>
const AudioFrame& analyzeRing(SpectrumAnalyzer& analyzer, const Ring& ring, const MicCapture* mixIn, float dt) {
    if (mixIn != nullptr) return analyzer.update(ring, mixIn->shared.mono, dt);
    analyzer.readFrom(ring);
    return analyzer.process(dt);
}

}  // namespace

AnalyzerConfig mainAnalyzerConfig(const Settings& settings) {
    return {.bands = settings.band_count,
            .minHz = 30,
            .maxHz = 16000,
            .gainDb = settings.sensitivity_db,
            .smoothing = settings.smoothing,
            .autoGain = settings.auto_gain};
}

// Independent of the user's settings: the range stays at 100 to 4000 Hz and the gain adjusts
// itself.
AnalyzerConfig voiceAnalyzerConfig() {
    return {.bands = int(kVoiceBands), .minHz = 100, .maxHz = 4000, .gainDb = 0, .smoothing = 0.4f, .autoGain = true};
}

const FrameAnalysisResult& FrameAnalysis::analyze(const Settings& settings, const CaptureShared& chosen, float dt,
                                                  double time, bool voiceDemo) {
    const std::uint32_t rate = chosen.sampleRate;
    const AnalyzerConfig config = mainAnalyzerConfig(settings);
    analyzer.configure(config, rate);
    // Must come before mixIn is taken, because it may destroy or replace the capture that mixIn
    // points to.
    const bool micRunning = keepMicrophone(settings, rate, time);
    const MicCapture* mixIn = micRunning && settings.mic_style == kMicStyleTogether ? mic.get() : nullptr;
    // Clearing first keeps stereo or voice values of an earlier frame from lingering once their
    // branch is no longer taken.
    result = {};
    result.main = &analyzeRing(analyzer, chosen.mono, mixIn, dt);
    if (settings.stereo && chosen.stereo) analyzeStereo(config, chosen, mixIn != nullptr, dt);
    if (micRunning && settings.mic_style != kMicStyleTogether) {
        analyzeVoice(chosen, dt);
    } else if (voiceDemo) {
        // Synthetic voice values stand in whenever the microphone is not analysed separately,
        // which includes a microphone mixed into the music.
        result.voice = demoVoice(time, demoBands);
        result.voiceBands = demoBands;
    }
    return result;
}

// Returns whether a running capture exists, so callers may use mic only after true. Turning
// listening off or choosing another source closes the capture and clears the warning flag.
bool FrameAnalysis::keepMicrophone(const Settings& settings, std::uint32_t rate, double time) {
    if (!settings.listen_mic || settings.audio_source != kSourceSystem) {
        mic.reset();
        micWarned = false;
        return false;
    }
    // A changed rate replaces the capture at once, while a failed one waits: after a failure at
    // time 20 the next attempt comes at 30 or later.
    if (mic && (mic->rate != rate || (mic->shared.status != kStatusRunning && time >= micRetryAt))) mic.reset();
    if (!mic) {
        // The second argument is true until an attempt has failed, then false until listening is
        // turned off or the source changes.
        mic = std::make_unique<MicCapture>(rate, !micWarned);
        if (mic->shared.status != kStatusRunning) {
            micWarned = true;
            micRetryAt = time + kMicRetrySeconds;
        }
    }
    return mic->shared.status == kStatusRunning;
}

void FrameAnalysis::analyzeStereo(const AnalyzerConfig& config, const CaptureShared& chosen, bool withMic, float dt) {
    const std::uint32_t rate = chosen.sampleRate;
    analyzerLeft.configure(config, rate);
    analyzerRight.configure(config, rate);
    // Both analysers are configured and linked before either runs. The left one goes first, while
    // the right still holds its previous frame.
    analyzerLeft.partner = &analyzerRight;
    analyzerRight.partner = &analyzerLeft;
    const MicCapture* mixIn = withMic ? mic.get() : nullptr;
    result.left = &analyzeRing(analyzerLeft, chosen.left, mixIn, dt);
    result.right = &analyzeRing(analyzerRight, chosen.right, mixIn, dt);
}

void FrameAnalysis::analyzeVoice(const CaptureShared& chosen, float dt) {
    analyzerVoice.configure(voiceAnalyzerConfig(), mic->rate);
    analyzerVoice.readFrom(mic->shared.mono);
    const AudioFrame& voiceFrame = analyzerVoice.process(dt);
    // The voice analyser's window holds exactly the newest 2048 microphone samples.
    const float micLevel = rootMeanSquare(analyzerVoice.inputWindow());
    // The newest playback samples are measured the same way as the microphone's, so the detector
    // receives two comparable levels.
    chosen.mono.readLatest(playback);
    const float playbackLevel = rootMeanSquare(playback);
    result.voice = voiceDetector.update(micLevel, playbackLevel, voiceFrame.bands, dt);
    result.voiceBands = voiceFrame.bands;
}

VoiceValues FrameAnalysis::demoVoice(double time, std::span<float, kVoiceBands> bands) {
    const float tau = float(time);
    const float a = 0.6f + 0.1f * std::sin(0.9f * tau);
    const float b = 0.25f + 0.08f * std::sin(1.3f * tau);
    for (std::size_t i = 0; i < kVoiceBands; ++i) {
        const float x = float(i) / float(kVoiceBands - 1);
        // Two bell-shaped humps over the band positions 0..1: one drifts between 0.17 and 0.33,
        // the other, at 0.7 of its height, between 0.5 and 0.7.
        bands[i] = std::exp(-60.0f * (x - b) * (x - b)) + 0.7f * std::exp(-40.0f * (x - a) * (x - a));
    }
    VoiceValues values;
    values.level = 0.45f + 0.45f * (0.5f + 0.5f * std::sin(9.0f * tau));
    // The eighth power narrows the positive half-waves to short pulses: a sine of 0.8 gives only
    // about 0.17. Negative halves are cut to 0 first, or the even power would turn them into extra
    // pulses.
    values.syllable = std::pow(std::max(std::sin(4.5f * tau), 0.0f), 8.0f);
    values.pitch = 0.5f + 0.2f * std::sin(0.7f * tau);
    values.presence = 1.0f;
    return values;
}

}  // namespace velm
