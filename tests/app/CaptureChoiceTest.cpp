// Which capture the frame analyses: rings written by the test stand for the system tap and the
// player's output.
#include "app/CaptureChoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velm {
namespace {

// Checks which of two captures chooseCapture() returns, the system tap's or the player's.
// capture() fills each with constant samples and a status, and the result is compared by address,
// since the function returns a reference to one of its arguments. The player's is expected only
// when system sound is the source, the player is playing, and the tap is either not running or
// silent while the player sounds.
constexpr int kSystemSound = 0;
constexpr int kDemo = 1;
constexpr int kPaused = 2;

// A capture whose newest `count` mono samples are `value`, after `older` samples of `olderValue`.
std::unique_ptr<CaptureShared> capture(int status, float value, std::size_t count = 1024, float olderValue = 0,
                                       std::size_t older = 0) {
    auto shared = std::make_unique<CaptureShared>();
    shared->status = status;
    const std::vector<float> before(older, olderValue);
    const std::vector<float> newest(count, value);
    // The older samples must go in first, so that the newest ones end the ring; with the default
    // of 0 this push adds nothing.
    pushInterleaved(*shared, before.data(), before.size(), 1);
    pushInterleaved(*shared, newest.data(), newest.size(), 1);
    return shared;
}

struct Case {
    const char* name;
    int audioSource;
    int playerState;
    int tapStatus;
    float tapPeak;
    float playerPeak;
    bool playerChosen;
};

TEST(CaptureChoiceTest, PlayerOutputStandsInOnlyWhenTheSystemTapCannotHearIt) {
    // The two limits for silence differ: 0.00001 from the tap already counts as sound, while
    // 0.00005 from the player is too little to replace a silent tap. A tap that is not running
    // loses whatever the samples: the failed one at 0.5, the starting one even to a silent player.
    const Case cases[] = {
        {"tap failed while a file plays", kSystemSound, kPlayerPlaying, kStatusFailed, 0.5f, 0.5f, true},
        {"tap still starting", kSystemSound, kPlayerPlaying, kStatusStarting, 0.0f, 0.0f, true},
        {"tap silent while the player sounds", kSystemSound, kPlayerPlaying, kStatusRunning, 0.0f, 0.3f, true},
        {"tap hears anything", kSystemSound, kPlayerPlaying, kStatusRunning, 0.00001f, 0.3f, false},
        {"tap silent, player nearly silent", kSystemSound, kPlayerPlaying, kStatusRunning, 0.0f, 0.00005f, false},
        {"both sound", kSystemSound, kPlayerPlaying, kStatusRunning, 0.4f, 0.4f, false},
        {"player paused", kSystemSound, kPaused, kStatusFailed, 0.0f, 0.3f, false},
        {"demo chosen while a file plays", kDemo, kPlayerPlaying, kStatusRunning, 0.0f, 0.3f, false},
        {"demo chosen and failed", kDemo, kPlayerPlaying, kStatusFailed, 0.0f, 0.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tap = capture(c.tapStatus, c.tapPeak);
        const auto player = capture(kStatusRunning, c.playerPeak);
        const CaptureShared& chosen = chooseCapture(*tap, player.get(), c.audioSource, c.playerState);
        EXPECT_EQ(&chosen, c.playerChosen ? player.get() : tap.get());
    }
}

TEST(CaptureChoiceTest, OnlyTheNewest1024SamplesDecideAndNoPlayerMeansTheSource) {
    // Loud sound that ended 1024 samples ago no longer counts: the tap has gone silent.
    const auto tap = capture(kStatusRunning, 0.0f, 1024, 0.8f, 4096);
    const auto player = capture(kStatusRunning, -0.3f);  // negative samples count by their size
    EXPECT_EQ(&chooseCapture(*tap, player.get(), kSystemSound, kPlayerPlaying), player.get());
    // One loud sample before 1023 silent ones is still among the newest 1024, so the tap counts as
    // sounding. Together with the 1024 silent samples above, this fixes the window at exactly
    // 1024.
    const auto recent = capture(kStatusRunning, 0.0f, 1023, 0.8f, 1);
    EXPECT_EQ(&chooseCapture(*recent, player.get(), kSystemSound, kPlayerPlaying), recent.get());
    // This tap is silent and lost to the player above; with a null player it is returned all the
    // same.
    EXPECT_EQ(&chooseCapture(*tap, nullptr, kSystemSound, kPlayerPlaying), tap.get());
}

}  // namespace
}  // namespace velm
