/*
 * Subtracts the larger of room noise and loudspeaker bleed from the microphone level and scales
 * the rest by its recent peak. Both estimates rise slowly and fall fast, so quiet moments teach
 * them and singing hardly moves them. Each call builds on the last one's state, so frames must
 * come in order.
 */
#include "audio/VoiceDetector.h"

#include <algorithm>
#include <cmath>

#include "core/Follow.h"

namespace velm {
namespace {

constexpr float kMaxDt = 0.25f;
constexpr float kQuietPlayback = 0.001f;
constexpr float kFloorFactor = 1.8f;
constexpr float kBleedFactor = 1.4f;
constexpr float kVoicedLevel = 0.0002f;
constexpr float kSyllableJump = 0.18f;
constexpr float kSyllableRestart = 0.4f;

}  // namespace

const VoiceValues& VoiceDetector::update(float micLevel, float playbackLevel, std::span<const float> voiceBands,
                                         float dt) {
    dt = std::clamp(dt, 0.0f, kMaxDt);
    if (!floorKnown) {
        noiseFloor = micLevel;
        floorKnown = true;
    }
    noiseFloor = follow(noiseFloor, micLevel, dt, micLevel >= noiseFloor ? 20.0f : 0.3f);

    if (playbackLevel > kQuietPlayback) {
        const float r = micLevel / playbackLevel;
        if (!ratioKnown) {
            bleedRatio = r;
            ratioKnown = true;
        }
        bleedRatio = follow(bleedRatio, r, dt, r >= bleedRatio ? 15.0f : 0.5f);
    }
    const float bleed = ratioKnown ? bleedRatio * kBleedFactor * playbackLevel : 0.0f;
    // With floor 0.01, ratio 0.1, playback 0.2 and microphone 0.05, the noise share is 0.018, the
    // bleed 0.028, and 0.022 remains.
    const float clean = std::max(0.0f, micLevel - std::max(kFloorFactor * noiseFloor, bleed));
    peak = std::max(0.001f, std::max(peak * std::exp(-dt / 8.0f), clean));

    const bool voiced = clean > kVoicedLevel;
    const float target = voiced ? std::min(clean / peak, 1.0f) : 0.0f;
    values.level = follow(values.level, target, dt, target > values.level ? 0.03f : 0.15f);
    slowLevel = follow(slowLevel, values.level, dt, 0.12f);

    // The second condition bars a new onset until the last has decayed below 0.4, about 0.27 s
    // later.
    const bool restart = values.level - slowLevel > kSyllableJump && values.syllable < kSyllableRestart;
    values.syllable = std::exp(-dt / 0.3f) * (restart ? 1.0f : values.syllable);
    values.presence = follow(values.presence, voiced ? 1.0f : 0.0f, dt, voiced ? 0.12f : 1.2f);

    float sum = 0;
    float moment = 0;
    for (std::size_t i = 0; i < voiceBands.size(); ++i) {
        sum += voiceBands[i];
        moment += float(i) * voiceBands[i];
    }
    // Pitch keeps its value while nothing is voiced. A single band would divide by zero.
    if (sum > 0.0001f && voiced && voiceBands.size() != 1) {
        values.pitch = follow(values.pitch, moment / sum / float(voiceBands.size() - 1), dt, 0.2f);
    }
    return values;
}

}  // namespace velm
