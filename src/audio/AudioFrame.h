// One frame of analysis: what renderer, scenes, director, lights and interface read of the sound.
// The spans point into the analyser that made it and stay valid until its next analysis.
#pragma once

#include <span>

#include "audio/MusicDynamics.h"

namespace velm {

struct AudioFrame {
    std::span<const float> bands;     // smoothed band levels 0..1, lowest band first
    std::span<const float> peaks;     // peak markers 0..1, one per band
    std::span<const float> waveform;  // 512 display samples in -0.9..0.9
    float level = 0;                  // mean of all bands
    float bass = 0;                   // mean of the bands centred in [20, 250) Hz
    float mid = 0;                    // [250, 4000) Hz
    float treble = 0;                 // [4000, 20000) Hz
    float beatPulse = 0;              // 1 at a beat, decaying with 0.18 s
    bool beat = false;                // a beat in this frame
    float bpm = 0;                    // tempo, 0 when unknown
    float intensity = 0.5f;           // 0 in a breakdown .. 1 at full force
    bool drop = false;                // a drop in this frame
    bool silent = true;               // below the silence threshold for more than 3 s
    MusicState music;
};

}  // namespace velm
