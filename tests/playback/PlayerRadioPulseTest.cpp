// A station played by the player into a private PulseAudio server: the null sink's monitor must carry
// the song's pitch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/PulseServer.h"
#include "playback/Player.h"
#include "playback/Process.h"
#include "radio/RadioStream.h"
#include "radio/StationFixture.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

TEST(PlayerRadioPulse, PlaysAStationIntoTheSoundServer) {
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.start());
    test::TempDir folder("radio-pulse");
    test::Station station{test::makeSongs(folder, 44100, 128, {440, 660}, 4), 8192};
    ASSERT_GT(station.songs[0].bytes.size(), 10000u);
    station.bytesPerSecond = 16000;
    station.burstBytes = 48000;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });

    const auto recording = pulse.root / "monitor.raw";
    const pid_t recorder = test::spawn({"parec", "-d", "main.monitor", "--raw", "--format=float32le", "--rate=48000",
                                        "--channels=2", "--latency-msec=20"},
                                       recording);
    ASSERT_GT(recorder, 0);
    std::this_thread::sleep_for(300ms);
    {
        Player player;
        player.playRadio(server.url("/live"), "Testsender");
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (player.state != 1 && player.state != 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            player.update();
        }
        ASSERT_EQ(player.state, 1) << player.error;
        // Two seconds of the first song, counted by what the sound server has pulled (its start may lag).
        while (player.radio() != nullptr && player.radio()->framesPlayed() < 2 * 44100 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            player.update();
        }
        EXPECT_EQ(player.nowPlaying.title, station.songs[0].title);
    }
    std::this_thread::sleep_for(200ms);
    test::stopProcess(recorder);

    std::ifstream in(recording, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    constexpr size_t kWindow = 2400;  // 50 ms
    size_t faithful = 0;
    for (size_t at = 0; (at + kWindow) * 2 <= samples.size(); at += kWindow) {
        const std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                        samples.begin() + static_cast<std::ptrdiff_t>((at + kWindow) * 2));
        const test::Pitch pitch = test::dominantPitch(window, 48000, {440, 660});
        if (pitch.hz == 440 && pitch.amplitude > 0.35 && pitch.amplitude < 0.65) ++faithful;
    }
    // About two seconds of the song; blocks cut by the start, the end or a slip of the server are lost.
    EXPECT_GE(faithful, 25u);
}

}  // namespace
}  // namespace velm
