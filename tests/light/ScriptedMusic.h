// A scripted song for the light tests, one AudioFrame per frame at 60 fps: 120 BPM beats, two
// seconds calm, two flowing, a two-second build-up with the breath before the drop, the drop and
// two seconds at the peak. The frame's spans point into this object.
#pragma once

#include <cmath>
#include <vector>

#include "audio/AudioFrame.h"

namespace velm::test {

class ScriptedMusic {
public:
    static constexpr int kFps = 60;
    static constexpr int kFrames = 8 * kFps;
    static constexpr int kBeatFrames = kFps / 2;  // 120 BPM
    static constexpr int kDropFrame = 6 * kFps;

    explicit ScriptedMusic(int bandCount = 32) : bands_(static_cast<size_t>(bandCount)) {}

    const AudioFrame& frame(int n) {
        const int sinceBeat = n % kBeatFrames;
        const float t = static_cast<float>(n) / kFps;
        const int section = n < 2 * kFps ? 0 : n < 4 * kFps ? 1 : n < kDropFrame ? 2 : n == kDropFrame ? 3 : 4;
        const float loud = section == 0 ? 0.2f : section == 1 ? 0.5f : section == 2 ? 0.4f : 0.85f;
        const float buildUp = section == 2 ? static_cast<float>(n - 4 * kFps) / (2 * kFps) : 0.0f;
        frame_ = AudioFrame{};
        frame_.beat = sinceBeat == 0;
        frame_.beatPulse = std::exp(-static_cast<float>(sinceBeat) / kFps / 0.18f);
        frame_.level = loud * (0.8f + 0.2f * frame_.beatPulse);
        frame_.bass = std::fmin(1.0f, loud * (0.6f + 0.6f * frame_.beatPulse));
        frame_.treble = loud * (0.3f + 0.2f * std::sin(t * 13.0f) * std::sin(t * 13.0f));
        frame_.bpm = 120.0f;
        frame_.intensity = section == 4 ? 0.9f : 0.5f;
        frame_.drop = n == kDropFrame;
        frame_.silent = false;
        frame_.music.trebleOnsets = sinceBeat == kBeatFrames / 2 ? 0.6f : 0.0f;
        frame_.music.buildUp = buildUp;
        frame_.music.preDrop = n >= kDropFrame - 30 && n < kDropFrame ? 0.8f : 0.0f;
        frame_.music.impactNow = n == kDropFrame ? 1.0f : 0.0f;
        frame_.music.section = section;
        frame_.music.active = true;
        const size_t count = bands_.size();
        for (size_t k = 0; k < count; ++k) {
            const float x = static_cast<float>(k) / static_cast<float>(count);
            const float kick = x < 0.25f ? frame_.beatPulse * (1.0f - 4.0f * x) : 0.0f;
            bands_[k] = std::fmin(1.0f, loud * (1.0f - 0.7f * x) * (0.7f + 0.3f * std::sin(t * 3.0f + 7.0f * x)) + 0.4f * kick);
        }
        frame_.bands = bands_;
        return frame_;
    }

private:
    std::vector<float> bands_;
    AudioFrame frame_;
};

}  // namespace velm::test
