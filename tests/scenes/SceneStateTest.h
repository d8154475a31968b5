// Frames for the scenes' state tests: a sounding or silent analysis frame with its own band storage.
#pragma once

#include "audio/AudioFrame.h"

#include <vector>

namespace velm::test {

struct TestFrame {
    std::vector<float> bandValues = std::vector<float>(64, 0.0f);
    AudioFrame frame;

    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;
    TestFrame(TestFrame&&) = default;
    TestFrame() {
        frame.bands = bandValues;
        frame.silent = false;
        frame.music.calm = 0.0f;
        frame.music.active = true;
    }
    // The frame with its band span pointing at this object's storage.
    const AudioFrame* get() {
        frame.bands = bandValues;
        return &frame;
    }
    // All bands at one value.
    void setBands(float value) {
        for (float& band : bandValues) band = value;
    }
    static TestFrame silence() {
        TestFrame quiet;
        quiet.frame.silent = true;
        quiet.frame.music.calm = 1.0f;
        quiet.frame.music.active = false;
        return quiet;
    }
};

}  // namespace velm::test
