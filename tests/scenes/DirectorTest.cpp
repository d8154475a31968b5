// The director: energy classes of modes and genres, pick, and the choice made from a given state.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>

#include "audio/AudioFrame.h"
#include "scenes/Director.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

// Checks how the director classifies modes and music by energy, and when it replaces the current
// mode. A frame is turned into a target energy that feeds a fast and a slow average; the slow one
// sets the energy class, and class, timers, drops and beats decide whether update() returns a new
// mode or -1. A decided switch may wait as a pending mode until a beat or a time limit. The caller
// tracks the current mode and passes it in, so the tests do the same. Most of them write the
// director's public fields first, to reach a situation in one update instead of playing minutes of
// music.
constexpr int kMiddleMode = 1;    // "Velm"
constexpr int kPowerfulMode = 0;  // "Neon-Spektrum"
constexpr int kCalmMode = 7;      // "Strömung"

// A sounding frame whose target energy is `energy` (no genre): 0.55 · intensity + 0.1 for the
// unknown tempo, no bass.
AudioFrame soundFrame(float energy) {
    AudioFrame frame;
    frame.silent = false;
    // Solves the energy formula for the intensity: for a target of 0.5 it is 0.4 / 0.55, about
    // 0.73. Targets above 0.65 need an intensity above 1.
    frame.intensity = (energy - 0.1f) / 0.55f;
    frame.bass = 0;
    frame.bpm = 0;
    return frame;
}

TEST(ModeEnergyClass, ClassesCoverTheCatalogue) {
    std::array<int, 3> counts{};
    for (const ModeInfo& mode : kModes) {
        const int cls = modeEnergyClass(mode.id);
        // These two must stop the test on failure, because cls is used as an index into the three
        // counters next.
        ASSERT_GE(cls, 0);
        ASSERT_LE(cls, 2);
        ++counts[static_cast<size_t>(cls)];
    }
    // The order is calm, middle, powerful, and the counts add up to 52, the whole catalogue.
    // Giving a mode another class or adding one means changing these numbers too.
    EXPECT_EQ(counts, (std::array<int, 3>{20, 17, 15}));
    EXPECT_EQ(modeEnergyClass(kCalmMode), kEnergyCalm);
    EXPECT_EQ(modeEnergyClass(kMiddleMode), kEnergyMiddle);
    EXPECT_EQ(modeEnergyClass(kPowerfulMode), kEnergyPowerful);
    EXPECT_EQ(modeEnergyClass(44), kEnergyCalm);   // "Lavalampe"
    EXPECT_EQ(modeEnergyClass(28), kEnergyMiddle);  // "Mäusekino"
    EXPECT_EQ(modeEnergyClass(43), kEnergyPowerful);  // "Plasmakugel"
    // Ids outside the catalogue, below or above it, count as middle.
    for (int id : {-1, 52, 1000}) {
        EXPECT_EQ(modeEnergyClass(id), kEnergyMiddle) << id;
    }
}

TEST(GenreLean, KeywordsInAnyCase) {
    const struct {
        std::string_view genre;
        float lean;
    } cases[] = {
        {"", 0},
        {"Pop", 0},
        {"Hardstyle", 1},
        {"TECHNO", 1},
        {"Progressive Electronic", 1},
        {"Chillstep", -1},
        {"Klassik", -1},
        {"Easy Listening", -1},
        {"new age", -1},
        {"Drum & Bass Chill", 1},  // strong words are tested first
        {"Neue Deutsche Härte", 0},
        {"ha", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(genreLean(c.genre), c.lean) << c.genre;
    }
}

TEST(DirectorPick, FirstPicksFromTheInitialState) {
    Director director;
    // The generator starts from a fixed state, so the first picks can be named exactly. They may
    // change with the generator, the classes or the order of the catalogue.
    EXPECT_EQ(director.pick(kEnergyPowerful, 0), 18);  // "Jarvis"
    // The mode being left goes to the front of the list, not the one chosen: 18 appears only after
    // the second pick, when it is the current mode.
    EXPECT_EQ(director.recent, (std::array<int, 4>{0, -1, -1, -1}));
    EXPECT_EQ(director.pick(kEnergyCalm, 18), 17);  // "Plasma"
    EXPECT_EQ(director.recent, (std::array<int, 4>{18, 0, -1, -1}));
}

TEST(DirectorPick, StaysInClassAndAvoidsCurrentAndRecentModes) {
    Director director;
    for (int i = 0; i < 300; ++i) {
        const int cls = i % 3;
        // The current mode walks through the catalogue independently of the requested class, so it
        // often belongs to another one.
        const int current = kModes[static_cast<size_t>(i % kModeCount)].id;
        // Copied first, because pick() changes the list that its result has to be checked against.
        const std::array<int, 4> recent = director.recent;
        const int chosen = director.pick(cls, current);
        EXPECT_NE(chosen, current);
        // At most five modes are ruled out, the current one and four recent ones, and the smallest
        // class has 15. The choice therefore never has to leave its class here.
        EXPECT_EQ(modeEnergyClass(chosen), cls);
        for (int r : recent) {
            EXPECT_NE(chosen, r);
        }
        EXPECT_EQ(director.recent[0], current);
        EXPECT_EQ(director.recent[1], recent[0]);
    }
}

TEST(DirectorPick, FallsBackToNeighbourClassesThenToTheCurrentMode) {
    Director director;
    // No mode has class 3: the candidates are the class-2 modes, one class away.
    EXPECT_EQ(modeEnergyClass(director.pick(3, 0)), kEnergyPowerful);
    // Nothing lies within one class of 5: nothing changes.
    const Director before = director;
    // A pick without candidates returns the current mode and must not advance the generator or the
    // list, so the attempt leaves no trace in later picks.
    EXPECT_EQ(director.pick(5, 12), 12);
    EXPECT_EQ(director.rng, before.rng);
    EXPECT_EQ(director.recent, before.recent);
}

// What one frame from a given state should do.
enum class Outcome {
    Hold,     // -1 and no switch pending afterwards
    Pending,  // -1 with a switch decided and waiting for a beat
    Switch,   // a mode of the expected class, now
    Waiting,  // -1, a switch that was pending still is
};

// One row of the table below: the director's fields before the frame, the frame with the arguments
// of update(), and the expected result. Starting from a written state lets each rule be tested
// next to its time limit.
struct StateCase {
    const char* what;
    // State before the frame.
    float fast;
    float slow;
    int energyClass;
    float timeInMode;
    float surgeTime;
    float pendingTimer;  // < 0: nothing pending
    // The frame.
    float dt;
    bool silent;
    bool beat;
    bool drop;
    float impactNow;
    int section;
    int currentMode;
    float cycleSeconds;
    // Expected.
    Outcome outcome;
    // Rows that expect Hold or Waiting carry 0 here, and it is not read for them.
    int switchClass;  // for Switch, and the class of the pending mode for Pending
};

// So short a frame hardly moves the averages and timers, which keeps the values written in a row
// nearly unchanged when the rules are applied.
constexpr float kDt = 0.01f;

// Many rows come in pairs on either side of a limit, such as 49.5 and 50.5 s for a 30 s cycle
// lengthened by 20 s in a build-up (section 2). Some longer frames matter: 5.5 + 0.5 reaches
// exactly 6 s, which is not yet enough for a drop, and 1.95 + 0.1 takes a pending switch past its
// 2 s. A mismatch is the distance between the music's class and the mode's: class 0 with a
// powerful mode is 2 and forces a change, with a middle mode it is 1 and is tolerated.
const StateCase kStateCases[] = {
    // what                                 fast  slow  cls timeIn surge pend  dt     silent beat   drop   impact sec mode           cycle outcome           class
    {"steady music, matching mode",         0.5f, 0.5f, 1,  5,     0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"silence cancels a pending switch",    0.5f, 0.5f, 1,  40,    0,    0.5f, kDt,   true,  true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"drop within 6 s does nothing",        0.5f, 0.5f, 1,  5.5f,  0,    -1,   0.5f,  false, false, true,  0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"drop after 6 s switches at once",     0.5f, 0.5f, 1,  6.5f,  0,    -1,   kDt,   false, false, true,  0,     1,  kMiddleMode,   30,   Outcome::Switch,  2},
    {"impact after 6 s switches at once",   0.2f, 0.2f, 0,  7,     0,    -1,   kDt,   false, false, false, 0.3f,  1,  kCalmMode,     30,   Outcome::Switch,  2},
    {"drop during build-up still switches", 0.5f, 0.5f, 1,  7,     0,    -1,   kDt,   false, false, true,  0,     2,  kMiddleMode,   30,   Outcome::Switch,  2},
    {"drop while pending waits for beat",   0.5f, 0.5f, 1,  40,    0,    0.5f, kDt,   false, false, true,  0,     1,  kMiddleMode,   30,   Outcome::Waiting, 0},
    {"cycle time not yet over",             0.5f, 0.5f, 1,  29.5f, 0,    -1,   kDt,   false, false, false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"cycle time over: decide, no beat",    0.5f, 0.5f, 1,  30.5f, 0,    -1,   kDt,   false, false, false, 0,     1,  kMiddleMode,   30,   Outcome::Pending, 1},
    {"cycle time over on a beat",           0.5f, 0.5f, 1,  30.5f, 0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Switch,  1},
    {"short cycle counts as 15 s: before",  0.5f, 0.5f, 1,  14.5f, 0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   5,    Outcome::Hold,    0},
    {"short cycle counts as 15 s: after",   0.5f, 0.5f, 1,  15.5f, 0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   5,    Outcome::Switch,  1},
    {"build-up holds 20 s longer",          0.5f, 0.5f, 1,  49.5f, 0,    -1,   kDt,   false, true,  false, 0,     2,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"build-up limit over",                 0.5f, 0.5f, 1,  50.5f, 0,    -1,   kDt,   false, true,  false, 0,     2,  kMiddleMode,   30,   Outcome::Switch,  1},
    {"build-up ignores a class mismatch",   0.2f, 0.2f, 0,  20,    0,    -1,   kDt,   false, true,  false, 0,     2,  kPowerfulMode, 30,   Outcome::Hold,    0},
    {"mismatch by 2 within 8 s",            0.2f, 0.2f, 0,  7.5f,  0,    -1,   kDt,   false, true,  false, 0,     1,  kPowerfulMode, 30,   Outcome::Hold,    0},
    {"mismatch by 2 after 8 s",             0.2f, 0.2f, 0,  8.5f,  0,    -1,   kDt,   false, true,  false, 0,     1,  kPowerfulMode, 30,   Outcome::Switch,  0},
    {"mismatch by 1 is kept",               0.2f, 0.2f, 0,  9,     0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"class change within 10 s",            0.3f, 0.3f, 1,  9,     0,    -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"class change after 10 s",             0.3f, 0.3f, 1,  11,    0,    -1,   kDt,   false, false, false, 0,     1,  kMiddleMode,   30,   Outcome::Pending, 0},
    {"upward surge lifts the class",        0.8f, 0.5f, 1,  16,    1.6f, -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Switch,  2},
    {"downward surge keeps the class",      0.3f, 0.5f, 1,  16,    1.6f, -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Switch,  1},
    {"surge too short",                     0.8f, 0.5f, 1,  16,    1.0f, -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"surge within 15 s",                   0.8f, 0.5f, 1,  14,    1.6f, -1,   kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"surge during build-up",               0.8f, 0.5f, 1,  16,    1.6f, -1,   kDt,   false, true,  false, 0,     2,  kMiddleMode,   30,   Outcome::Hold,    0},
    {"pending waits up to 2 s",             0.5f, 0.5f, 1,  40,    0,    1.5f, kDt,   false, false, false, 0,     1,  kMiddleMode,   30,   Outcome::Waiting, 0},
    {"pending commits after 2 s",           0.5f, 0.5f, 1,  40,    0,    1.95f, 0.1f, false, false, false, 0,     1,  kMiddleMode,   30,   Outcome::Switch,  1},
    {"pending commits on a beat",           0.5f, 0.5f, 1,  40,    0,    0.1f, kDt,   false, true,  false, 0,     1,  kMiddleMode,   30,   Outcome::Switch,  1},
};

TEST(DirectorUpdate, ChoicesFromAGivenState) {
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.what);
        Director director;
        // Without this the first sounding frame would overwrite both averages with its own target.
        director.primed = true;
        director.fastEnergy = c.fast;
        director.slowEnergy = c.slow;
        director.energyClass = c.energyClass;
        director.timeInMode = c.timeInMode;
        director.surgeTime = c.surgeTime;
        if (c.pendingTimer >= 0) {
            director.pendingTimer = c.pendingTimer;
            // The pending mode comes from a real pick, so it has a fitting class and differs from
            // the current mode. The pick also enters the current mode in the recent list.
            director.pendingMode = director.pick(c.energyClass, c.currentMode);
        }
        const int pendingBefore = director.pendingMode;
        // The frame's target equals the fast average, so that one stays put and only the slow one
        // may drift a little towards it.
        AudioFrame frame = soundFrame(c.fast);
        frame.silent = c.silent;
        frame.beat = c.beat;
        frame.drop = c.drop;
        frame.music.impactNow = c.impactNow;
        frame.music.section = c.section;

        const int result = director.update(frame, c.dt, c.currentMode, "", c.cycleSeconds);

        switch (c.outcome) {
            case Outcome::Hold:
                EXPECT_EQ(result, -1);
                // This also covers the row that starts with a pending switch and goes silent: the
                // switch has to be dropped, not merely delayed.
                EXPECT_LT(director.pendingTimer, 0);
                break;
            case Outcome::Pending:
                EXPECT_EQ(result, -1);
                EXPECT_GE(director.pendingTimer, 0);
                EXPECT_NE(director.pendingMode, c.currentMode);
                EXPECT_EQ(modeEnergyClass(director.pendingMode), c.switchClass);
                break;
            case Outcome::Waiting:
                EXPECT_EQ(result, -1);
                // The timer must have run on with the same mode still waiting; a drop in the
                // meantime neither hurries the switch nor picks again.
                EXPECT_GT(director.pendingTimer, c.pendingTimer);
                EXPECT_EQ(director.pendingMode, pendingBefore);
                break;
            case Outcome::Switch:
                ASSERT_GE(result, 0);
                EXPECT_NE(result, c.currentMode);
                EXPECT_EQ(modeEnergyClass(result), c.switchClass);
                // Exactly zero: the frame that switches does not count towards the new mode's
                // time.
                EXPECT_EQ(director.timeInMode, 0);
                EXPECT_EQ(director.surgeTime, 0);
                EXPECT_LT(director.pendingTimer, 0);
                EXPECT_EQ(director.pendingMode, -1);
                break;
        }
        if (c.pendingTimer >= 0 && c.outcome == Outcome::Switch) {
            // A switch that was already pending must deliver the mode chosen earlier and not a
            // fresh pick.
            EXPECT_EQ(result, pendingBefore);
        }
    }
}

TEST(DirectorUpdate, SilentFrameOnlyCountsTime) {
    Director director;
    AudioFrame frame;  // silent until analysed
    // The genre would raise the target, but a silent frame must not reach the averages. They keep
    // their initial 0.5, and the director stays unprimed so that the first sound can still seed
    // them.
    EXPECT_EQ(director.update(frame, 0.5f, kMiddleMode, "Techno", 30), -1);
    EXPECT_FLOAT_EQ(director.timeInMode, 0.5f);
    EXPECT_FALSE(director.primed);
    EXPECT_EQ(director.fastEnergy, 0.5f);
    EXPECT_EQ(director.slowEnergy, 0.5f);
    EXPECT_EQ(director.energyClass, kEnergyMiddle);
}

TEST(DirectorUpdate, FirstSoundingFrameSeedsBothAveragesAtTheTarget) {
    // The target is 0.55 * intensity plus up to 0.2 for tempo, a bass term and 0.12 up or down for
    // the genre. The tempo term grows from 75 to 165 bpm, so 120 bpm gives half of it: 0.11 + 0.1
    // - 0.12 = 0.09 in the fourth row. A bass of 0.2 adds 0.075 in the second and third.
    const struct {
        float intensity;
        float bass;
        float bpm;
        std::string_view genre;
        float target;
    } cases[] = {
        {0.5f, 0, 0, "", 0.375f},            // unknown tempo counts as 0.5
        {0.5f, 0.2f, 165, "", 0.55f},        // 165 bpm and above: full tempo term
        {0.5f, 0.2f, 75, "House", 0.47f},    // 75 bpm and below: none; strong genre +0.12
        {0.2f, 0, 120, "Ambient", 0.09f},    // calm genre -0.12
        {1, 1, 200, "Hardstyle", 1},         // clamped at 1
        {0, 0, 60, "Classical", 0},          // clamped at 0
    };
    for (const auto& c : cases) {
        Director director;
        AudioFrame frame;
        frame.silent = false;
        frame.intensity = c.intensity;
        frame.bass = c.bass;
        frame.bpm = c.bpm;
        director.update(frame, 1.0f / 60, kMiddleMode, c.genre, 30);
        EXPECT_TRUE(director.primed);
        EXPECT_NEAR(director.fastEnergy, c.target, 1e-5f) << c.genre << " " << c.bpm;
        // Both averages start at the same value, so the first sound cannot look like a surge
        // between them.
        EXPECT_EQ(director.slowEnergy, director.fastEnergy);
        EXPECT_EQ(director.surgeTime, 0);
    }
}

TEST(DirectorUpdate, EnergyClassHysteresis) {
    // Leaving the middle takes a clearer change than returning to it: the class falls to 0 between
    // 0.37 and 0.35 but comes back only between 0.41 and 0.43, and the upper side mirrors this.
    // Music hovering near one limit therefore does not flip the class back and forth. The last two
    // rows cross both limits in a single update.
    const struct {
        int before;
        float slow;
        int after;
    } cases[] = {
        {1, 0.35f, 0}, {1, 0.37f, 1}, {1, 0.63f, 1}, {1, 0.65f, 2},
        {0, 0.41f, 0}, {0, 0.43f, 1}, {2, 0.59f, 2}, {2, 0.57f, 1},
        {0, 0.70f, 2}, {2, 0.30f, 0},
    };
    for (const auto& c : cases) {
        Director director;
        director.primed = true;
        // Fast average, slow average and the frame's target agree, so the slow value is still the
        // one from the row when the class is decided.
        director.fastEnergy = c.slow;
        director.slowEnergy = c.slow;
        director.energyClass = c.before;
        director.update(soundFrame(c.slow), 1e-3f, kMiddleMode, "", 30);
        EXPECT_EQ(director.energyClass, c.after) << c.before << " at " << c.slow;
    }
}

TEST(DirectorUpdate, PendingModeThatBecameCurrentIsNoChange) {
    Director director;
    director.primed = true;
    director.timeInMode = 40;
    director.pendingTimer = 0.5f;
    // The waiting mode is the same as the current one passed to update(), as happens when it was
    // selected by other means during the wait. The beat then completes the switch without
    // reporting one, and the time in the mode starts again from 0.
    director.pendingMode = 23;
    AudioFrame frame = soundFrame(0.5f);
    frame.beat = true;
    EXPECT_EQ(director.update(frame, kDt, 23, "", 30), -1);
    EXPECT_EQ(director.timeInMode, 0);
    EXPECT_LT(director.pendingTimer, 0);
    EXPECT_EQ(director.pendingMode, -1);
}

// Steady music with a beat every half second: the mode changes once per cycle, on a beat.
TEST(DirectorUpdate, SteadyMusicChangesOnABeatOncePerCycle) {
    Director director;
    constexpr float kFrame = 1.0f / 60;
    int mode = kMiddleMode;
    int switches = 0;
    float lastSwitch = 0;
    for (int i = 1; i <= 60 * 100; ++i) {
        const float now = static_cast<float>(i) * kFrame;
        AudioFrame frame = soundFrame(0.5f);
        // A beat comes every 30 frames, or 0.5 s, well within the 2 s a pending switch may wait,
        // so no switch has to happen off the beat.
        frame.beat = i % 30 == 0;
        const int next = director.update(frame, kFrame, mode, "", 20);
        if (next < 0) {
            continue;
        }
        EXPECT_TRUE(frame.beat);
        EXPECT_EQ(modeEnergyClass(next), kEnergyMiddle);
        EXPECT_GT(now - lastSwitch, 20);
        EXPECT_LT(now - lastSwitch, 20.6f);
        lastSwitch = now;
        // The new mode has to be passed back on the next update, since the director does not take
        // its own answer as the current mode.
        mode = next;
        ++switches;
    }
    // The first beat after more than 20 s comes at about 20.5 s, so the switches fall near 20.5,
    // 41, 61.5 and 82 s. A fifth would be due at 102.5 s, after the 100 s simulated.
    EXPECT_EQ(switches, 4);
}

}  // namespace
}  // namespace velm
