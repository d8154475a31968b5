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

    // Judged in blocks of 10 ms: on a loaded machine the server may slip silence between blocks (an
    // underrun delays the stream), which breaks one long fit but not the blocks around it.
    const std::vector<float> samples = test::readFloats(recording);
    constexpr size_t kBlock = 480;
    size_t active = 0;
    size_t faithful = 0;
    for (size_t at = 0; (at + kBlock) * 2 <= samples.size(); at += kBlock) {
        const std::vector<float> block(samples.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                       samples.begin() + static_cast<std::ptrdiff_t>((at + kBlock) * 2));
        if (std::fabs(block[0]) < 1e-6f && std::fabs(block[kBlock * 2 - 2]) < 1e-6f) continue;
        ++active;
        const test::ToneFit left = test::fitTone(block, 2, 0, test::kToneHz, 48000, 0);
        const test::ToneFit right = test::fitTone(block, 2, 1, test::kToneHz2, 48000, 0);
        const bool good = std::fabs(left.amplitude - test::kToneAmp) < 0.02 && left.residual < 0.01 &&
                          std::fabs(right.amplitude - test::kToneAmp) < 0.02 && right.residual < 0.01;
        if (good) ++faithful;
    }
    // One second of tone: about 100 blocks, a few of them cut at the start, the end or a slip.
    EXPECT_GE(faithful, 80u) << active << " blocks with sound";
    EXPECT_LE(active, 110u);
}

}  // namespace
}  // namespace velm
