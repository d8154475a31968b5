// Estimates once per frame whether somebody sings or speaks into the microphone while music plays.
// It learns how much of the loudspeakers leaks into the microphone while nobody sings and subtracts
// that bleed.
#pragma once

#include <span>

namespace velm {

struct VoiceValues {
    float level = 0;       // voice level relative to its recent peak, 0..1
    float syllable = 0;    // 1 at a syllable onset, decaying with 0.3 s
    float pitch = 0.5f;    // centroid of the voice bands, 0 lowest .. 1 highest
    float presence = 0;    // how sure a voice is present, 0..1
};

class VoiceDetector {
public:
    // micLevel, playbackLevel: RMS of the newest 2048 microphone and playback samples;
    // voiceBands: the voice analyser's bands. Main thread, once per frame.
    const VoiceValues& update(float micLevel, float playbackLevel, std::span<const float> voiceBands, float dt);

private:
    VoiceValues values;
    bool floorKnown = false;
    bool ratioKnown = false;
    float noiseFloor = 0;  // microphone level while nobody sings
    float bleedRatio = 0;  // microphone level / playback level while nobody sings
    float peak = 0.001f;   // recent peak of the clean level
    float slowLevel = 0;   // level smoothed with 0.12 s
};

}  // namespace velm
