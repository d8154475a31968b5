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

std::vector<float> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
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
        EXPECT_GE(player.tap().left.writePos.load(), 48000u);
        std::this_thread::sleep_for(300ms);
    }
    std::this_thread::sleep_for(200ms);
    stopProcess(recorder);

    const std::vector<float> samples = readFloats(recording);
    size_t first = 0;
    while (first * 2 < samples.size() && std::fabs(samples[first * 2]) < 0.05f) ++first;
    ASSERT_LT((first + 36000) * 2, samples.size()) << "the sink's monitor heard too little";
    const std::vector<float> heard(samples.begin() + static_cast<std::ptrdiff_t>((first + 4800) * 2),
                                   samples.begin() + static_cast<std::ptrdiff_t>((first + 36000) * 2));
    const test::ToneFit left = test::fitTone(heard, 2, 0, test::kToneHz, 48000, 0);
    const test::ToneFit right = test::fitTone(heard, 2, 1, test::kToneHz2, 48000, 0);
    EXPECT_NEAR(left.amplitude, test::kToneAmp, 0.02);
    EXPECT_NEAR(right.amplitude, test::kToneAmp, 0.02);
    EXPECT_LT(left.residual, 0.01);
    EXPECT_LT(right.residual, 0.01);
}

}  // namespace
}  // namespace velm
