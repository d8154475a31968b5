/*
 * Decides from the music when to leave the current visual mode and which one to show next. update
 * runs once per frame: it turns the audio into a target energy, smooths it into a fast and a slow
 * average, and derives from these the energy class and sudden surges. A drop switches at once;
 * other reasons store a mode that advancePending hands out on a beat or after 2 s. Silence cancels
 * a stored switch and freezes the averages.
 */
#include "scenes/Director.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <span>

#include "core/Follow.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

// Mode ids of each energy class, in menu order.
constexpr int kCalmModes[] = {7, 22, 5, 36, 19, 21, 29, 38, 42, 47, 49, 50, 51, 17, 6, 26, 27, 13, 15, 44};
constexpr int kMiddleModes[] = {1, 2, 39, 10, 33, 20, 23, 25, 48, 41, 30, 9, 32, 46, 12, 16, 28};
constexpr int kPowerfulModes[] = {0, 31, 8, 24, 3, 4, 11, 45, 35, 40, 14, 34, 18, 37, 43};

// Class by id; -1 marks an id none of the lists names, which the check below rules out.
constexpr std::array<int, kModeCount> kEnergyClassById = [] {
    std::array<int, kModeCount> classes{};
    classes.fill(-1);
    for (int id : kCalmModes) classes[static_cast<std::size_t>(id)] = kEnergyCalm;
    for (int id : kMiddleModes) classes[static_cast<std::size_t>(id)] = kEnergyMiddle;
    for (int id : kPowerfulModes) classes[static_cast<std::size_t>(id)] = kEnergyPowerful;
    return classes;
}();

// The lists hold as many ids as there are modes, and the next check finds no id left out; together
// they prove that no id is listed twice.
static_assert(std::size(kCalmModes) + std::size(kMiddleModes) + std::size(kPowerfulModes) == kModeCount);
static_assert(std::ranges::find(kEnergyClassById, -1) == kEnergyClassById.end(),
              "every mode has an energy class");

// Both word lists are matched as parts of the genre text and must be lower case, since only the
// text is lowered. Thus meditat finds meditation and meditative.
constexpr std::string_view kStrong[] = {"techno", "trance", "house",   "drum",      "metal",      "hard",
                                        "punk",   "electro", "dance",  "rave",      "dubstep",    "edm",
                                        "hardstyle", "industrial", "gabber", "jungle"};
constexpr std::string_view kCalm[] = {"classical", "klassik",    "ambient", "jazz",     "chanson",
                                      "acoustic",  "folk",       "ballad",  "new age",  "soundtrack",
                                      "chill",     "lounge",     "piano",   "meditat",  "easy listening",
                                      "opera",     "blues",      "soul"};

constexpr float kFastTau = 3;           // s, fast energy average
constexpr float kSlowTau = 25;          // s, slow energy average
constexpr float kSurgeGap = 0.16f;      // difference of the averages that counts as a surge
constexpr float kSurgeHold = 1.5f;      // s a surge must last
constexpr float kSurgeMinTime = 15;     // s in a mode before a surge may switch
constexpr float kDropMinTime = 6;       // s in a mode before a drop may switch
constexpr float kClassChangeMinTime = 10;
constexpr float kMismatchMinTime = 8;   // s before a mode two classes off the music is left
constexpr float kMinCycle = 15;         // s, lower bound of the time limit per mode
constexpr float kBuildUpExtra = 20;     // s added to the time limit during a build-up
constexpr float kPendingMax = 2;        // s a decided switch waits for a beat

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the lower-case word occurs in text with its ASCII letters lowered; allocates nothing.
bool containsLowered(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) {
        return false;
    }
    for (std::size_t start = 0; start + word.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < word.size() && asciiLower(text[start + i]) == word[i]) {
            ++i;
        }
        if (i == word.size()) {
            return true;
        }
    }
    return false;
}

bool containsAny(std::string_view text, std::span<const std::string_view> words) {
    return std::ranges::any_of(words, [text](std::string_view word) { return containsLowered(text, word); });
}

float targetEnergy(const AudioFrame& frame, std::string_view genre) {
    // Maps 75 to 165 bpm onto 0..1, so 120 bpm gives 0.5, the value also used when no tempo is
    // known.
    const float tempo = frame.bpm > 0 ? std::clamp((frame.bpm - 75) / 90, 0.0f, 1.0f) : 0.5f;
    // The first three weights sum to 1 and the genre shifts the result by up to 0.12. Intensity
    // 0.6, bass 0.4, 120 bpm and techno give 0.33 + 0.15 + 0.1 + 0.12 = 0.7.
    const float target = 0.55f * frame.intensity + 0.25f * std::min(1.5f * frame.bass, 1.0f) +
                         0.2f * tempo + 0.12f * genreLean(genre);
    return std::clamp(target, 0.0f, 1.0f);
}

}  // namespace

int modeEnergyClass(int id) {
    if (id < 0 || id >= kModeCount) {
        return kEnergyMiddle;
    }
    return kEnergyClassById[static_cast<std::size_t>(id)];
}

float genreLean(std::string_view genre) {
    if (containsAny(genre, kStrong)) {
        return 1;
    }
    return containsAny(genre, kCalm) ? -1 : 0;
}

int Director::update(const AudioFrame& frame, float dt, int currentMode, std::string_view genre,
                     float cycleSeconds) {
    timeInMode += dt;
    if (frame.silent) {
        pendingTimer = -1;
        return -1;
    }
    const float target = targetEnergy(frame, genre);
    if (!primed) {
        primed = true;
        fastEnergy = target;
        slowEnergy = target;
    } else {
        fastEnergy = follow(fastEnergy, target, dt, kFastTau);
        slowEnergy = follow(slowEnergy, target, dt, kSlowTau);
    }
    // Both run before the early returns below so that class and surge time keep following the
    // music while a switch waits.
    const bool classChanged = updateEnergyClass();
    const bool surgeDue = updateSurge(dt);
    if (pendingTimer >= 0) {
        return advancePending(frame, dt, currentMode);
    }
    if ((frame.music.impactNow > 0 || frame.drop) && timeInMode > kDropMinTime) {
        timeInMode = 0;
        surgeTime = 0;
        return pick(kEnergyPowerful, currentMode);
    }
    if (!switchDue(frame, currentMode, classChanged, surgeDue, cycleSeconds)) {
        return -1;
    }
    // A due surge already means a gap above 0.16, so this tests its direction. A rise in middle
    // aims at powerful, because the slow average, and with it the class, lags behind; a fall keeps
    // the current class.
    const bool lift = surgeDue && fastEnergy > slowEnergy + 0.1f;
    pendingMode = pick(lift ? std::min(energyClass + 1, kEnergyPowerful) : energyClass, currentMode);
    pendingTimer = 0;
    return advancePending(frame, dt, currentMode);
}

bool Director::updateEnergyClass() {
    const int old = energyClass;
    // The bounds overlap to stop flicker near a limit: calm is entered below 0.36 but left above
    // 0.42, powerful entered above 0.64 and left below 0.58. At 0.4 a calm state stays calm and a
    // middle one stays middle.
    if (slowEnergy < 0.36f) {
        energyClass = kEnergyCalm;
    } else if (slowEnergy > 0.64f) {
        energyClass = kEnergyPowerful;
    } else if (old == kEnergyCalm && slowEnergy > 0.42f) {
        energyClass = kEnergyMiddle;
    } else if (old == kEnergyPowerful && slowEnergy < 0.58f) {
        energyClass = kEnergyMiddle;
    }
    return energyClass != old;
}

bool Director::updateSurge(float dt) {
    if (std::abs(fastEnergy - slowEnergy) <= kSurgeGap) {
        surgeTime = 0;
        return false;
    }
    surgeTime += dt;
    return surgeTime > kSurgeHold && timeInMode > kSurgeMinTime;
}

bool Director::switchDue(const AudioFrame& frame, int currentMode, bool classChanged, bool surgeDue,
                         float cycleSeconds) const {
    // A build-up holds the mode: no energy-driven switch, and more time before the limit.
    const bool buildUp = frame.music.section == kSectionBuildUp;
    const int mismatch = std::abs(modeEnergyClass(currentMode) - energyClass);
    // classChanged holds for a single frame; the mismatch test covers a calm mode under powerful
    // music, or the reverse, for as long as it lasts.
    const bool energyDriven = (classChanged && timeInMode > kClassChangeMinTime) || surgeDue ||
                              (mismatch >= 2 && timeInMode > kMismatchMinTime);
    // A configured 5 s becomes 15 s, or 35 s during a build-up.
    const float limit = std::max(kMinCycle, cycleSeconds) + (buildUp ? kBuildUpExtra : 0);
    return (!buildUp && energyDriven) || timeInMode > limit;
}

int Director::advancePending(const AudioFrame& frame, float dt, int currentMode) {
    pendingTimer += dt;
    if (pendingTimer <= kPendingMax && !frame.beat) {
        return -1;
    }
    const int mode = pendingMode;
    pendingTimer = -1;
    pendingMode = -1;
    // Reset even if the mode turns out to be the current one; otherwise an expired time limit
    // would decide a new switch in the next frame.
    timeInMode = 0;
    surgeTime = 0;
    return mode == currentMode ? -1 : mode;
}

int Director::pick(int targetClass, int currentMode) {
    std::array<int, kModeCount> candidates{};
    std::size_t count = 0;
    const auto collect = [&](auto&& accepts) {
        count = 0;
        for (const ModeInfo& mode : kModes) {
            if (mode.id != currentMode && accepts(mode.id)) {
                candidates[count++] = mode.id;
            }
        }
    };
    const auto inClass = [targetClass](int id) { return modeEnergyClass(id) == targetClass; };
    // The search widens in steps: the class without recent modes, then with them, then also the
    // neighbouring classes.
    collect([&](int id) { return inClass(id) && std::ranges::find(recent, id) == recent.end(); });
    if (count == 0) {
        collect(inClass);
    }
    if (count == 0) {
        collect([targetClass](int id) { return std::abs(modeEnergyClass(id) - targetClass) <= 1; });
    }
    if (count == 0) {
        return currentMode;
    }
    // The low bits of such a generator repeat after short periods, so the choice uses the bits
    // from 8 up.
    rng = rng * 1664525u + 1013904223u;
    const int chosen = candidates[(rng >> 8) % count];
    // The mode being left is recorded, not the chosen one: leaving 20 with {5, 7, -1, -1} gives
    // {20, 5, 7, -1}.
    std::shift_right(recent.begin(), recent.end(), 1);
    recent[0] = currentMode;
    return chosen;
}

}  // namespace velm
