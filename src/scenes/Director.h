// Changes the visual mode by itself so the picture follows the music: calm modes for quiet songs,
// energetic ones for powerful songs, at once on a drop, and otherwise on the next beat.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "audio/AudioFrame.h"

namespace velm {

// Energy classes of modes and of the music.
inline constexpr int kEnergyCalm = 0;
inline constexpr int kEnergyMiddle = 1;
inline constexpr int kEnergyPowerful = 2;

// The energy class of a mode id; ids outside 0..51 count as middle.
int modeEnergyClass(int id);

// +1 when the genre text names a strong style, -1 for a calm one, 0 otherwise (ASCII case is
// ignored; strong words win over calm ones).
float genreLean(std::string_view genre);

// A plain value owned by the application and used on the main thread only. The interface reads
// fastEnergy, energyClass and timeInMode; while automatic mode changing is off the owner resets
// primed, timeInMode, surgeTime, pendingTimer and pendingMode every frame.
struct Director {
    // One frame: the id to switch to, or -1 for no change. genre is the genre text of what plays
    // (may be empty); cycleSeconds is the configured time per mode.
    int update(const AudioFrame& frame, float dt, int currentMode, std::string_view genre,
               float cycleSeconds);

    // A mode of targetClass other than currentMode, preferring ones not shown recently; records
    // currentMode as the most recent. Returns currentMode when no mode qualifies.
    int pick(int targetClass, int currentMode);

    std::uint32_t rng = 1;              // generator state of pick
    float fastEnergy = 0.5f;            // music energy averaged over 3 s
    float slowEnergy = 0.5f;            // averaged over 25 s
    bool primed = false;                // averages seeded from a first target
    float timeInMode = 0;               // seconds since the director last changed the mode
    float surgeTime = 0;                // seconds the two averages have differed by more than 0.16
    float pendingTimer = -1;            // seconds since a switch was decided; negative: none
    int pendingMode = -1;               // the mode of the pending switch
    int energyClass = kEnergyMiddle;    // current class of the music
    std::array<int, 4> recent{-1, -1, -1, -1};  // modes pick moved away from, most recent first

private:
    bool updateEnergyClass();  // true when the class changed
    bool updateSurge(float dt);  // true when a surge is due
    bool switchDue(const AudioFrame& frame, int currentMode, bool classChanged, bool surgeDue,
                   float cycleSeconds) const;
    int advancePending(const AudioFrame& frame, float dt, int currentMode);
};

}  // namespace velm
