// Real playback through a private PulseAudio server with a null sink: what the player plays is
// recorded from the sink's monitor and must be the file's tone on the right channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "playback/Fixtures.h"
#include "playback/Player.h"
#include "playback/Process.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::spawn;
using test::stopProcess;
using test::TempDir;

// A PulseAudio server of this test alone: its own runtime folder and home, a null sink "velm" at
// 48 kHz, reached through an explicit socket; stopped by its pid.
class PrivatePulse {
public:
    explicit PrivatePulse(const TempDir& folder) {
        const auto run = folder / "run";
        const auto home = folder / "home";
        std::filesystem::create_directories(run);
        std::filesystem::create_directories(home);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        socket = folder / "pulse.sock";
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--load=module-null-sink sink_name=velm rate=48000",
                     "--load=module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"},
                    folder / "pulse.log");
        for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    }
    ~PrivatePulse() { stopProcess(pid); }
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    bool running() const { return pid > 0 && std::filesystem::exists(socket); }

private:
    std::filesystem::path socket;
    pid_t pid = 0;
};

// The stretches of sound in an interleaved stereo recording, split at runs of silence (two or more
// frames where both channels are exactly zero: the null sink's filling). The tone is zero on both
// channels at single frames only.
std::vector<std::vector<float>> soundStretches(const std::vector<float>& samples) {
    const size_t frames = samples.size() / 2;
    const auto zero = [&](size_t f) { return f < frames && samples[f * 2] == 0.0f && samples[f * 2 + 1] == 0.0f; };
    std::vector<std::vector<float>> stretches(1);
    for (size_t f = 0; f < frames; ++f) {
        if (zero(f) && ((f > 0 && zero(f - 1)) || zero(f + 1))) {
            if (!stretches.back().empty()) stretches.emplace_back();
            continue;
        }
        stretches.back().push_back(samples[f * 2]);
        stretches.back().push_back(samples[f * 2 + 1]);
    }
    return stretches;
}

TEST(PlayerPulse, PlaysAFileIntoTheSoundServer) {
    TempDir folder;
    PrivatePulse pulse(folder);
    ASSERT_TRUE(pulse.running());
    const auto tone = test::makeTone(folder, "flac", 48000, 2);
    ASSERT_FALSE(tone.empty());

    const auto recording = folder / "monitor.raw";
    const pid_t recorder = spawn({"parec", "-d", "velm.monitor", "--raw", "--format=float32le", "--rate=48000",
                                  "--channels=2", "--latency-msec=20"},
                                 recording);
    ASSERT_GT(recorder, 0);
    std::this_thread::sleep_for(500ms);

    {
        Player player;
        EXPECT_EQ(player.tap().status.load(), kStatusRunning);
        EXPECT_EQ(player.tap().sampleRate.load(), 48000u);
        ASSERT_TRUE(player.playFile(tone.string(), "Ton", "", "", 1.0));
        for (int i = 0; i < 1000 && !player.finished; ++i) {
            std::this_thread::sleep_for(10ms);
            player.update();
        }
        EXPECT_TRUE(player.finished);
        EXPECT_EQ(player.state, 0);
        // The end is seen while the device thread may still be passing the last block to the tap.
        std::this_thread::sleep_for(300ms);
        EXPECT_GE(player.tap().left.writePos.load(), 48000u);
    }
    std::this_thread::sleep_for(200ms);
    stopProcess(recorder);

    // Judged in blocks of 10 ms within each stretch of sound. On a loaded machine (the thread
    // sanitizer's pass slows the device thread many times) the stream can run late: the server fills
    // the gap with silence and may drop part of what came late, which breaks the tone's phase across the gap
    // but nothing within a stretch. A lost, repeated or damaged sample inside a stretch breaks a block.
    constexpr size_t kBlock = 480;
    size_t blocks = 0;
    size_t faithful = 0;
    size_t frames = 0;
    for (const std::vector<float>& stretch : soundStretches(test::readFloats(recording))) {
        frames += stretch.size() / 2;
        for (size_t at = 0; (at + kBlock) * 2 <= stretch.size(); at += kBlock) {
            const std::vector<float> block(stretch.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                           stretch.begin() + static_cast<std::ptrdiff_t>((at + kBlock) * 2));
            ++blocks;
            const test::ToneFit left = test::fitTone(block, 2, 0, test::kToneHz, 48000, 0);
            const test::ToneFit right = test::fitTone(block, 2, 1, test::kToneHz2, 48000, 0);
            const bool good = std::fabs(left.amplitude - test::kToneAmp) < 0.02 && left.residual < 0.01 &&
                              std::fabs(right.amplitude - test::kToneAmp) < 0.02 && right.residual < 0.01;
            if (good) ++faithful;
        }
    }
    // One second of tone, of which a loaded server may have dropped a little.
    EXPECT_GE(frames, 43200u);
    EXPECT_LE(frames, 48000u);
    EXPECT_GE(faithful * 100, blocks * 98) << faithful << " of " << blocks << " blocks faithful";
}

}  // namespace
}  // namespace velm
