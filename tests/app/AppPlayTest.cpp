// The program plays files given on the command line: a run with "--play" on the test display sends
// the file's tone into a private PulseAudio server, recorded from its null sink's monitor, and scans
// the folder given with "--music-folder".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "audio/PulseServer.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

TEST(AppPlay, APlayOptionSendsTheFileToTheSoundServerAndAMusicFolderIsScanned) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "needs the test display";
    const std::string displayName = display;  // the sound server below clears it for its own clients
    test::TempDir folder("velm_appplay");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.start());
    const std::filesystem::path tone = test::makeTone(folder, "flac", 48000, 2);
    ASSERT_FALSE(tone.empty());
    std::filesystem::create_directories(folder / "music");
    const std::filesystem::path song = folder / "music" / "a.flac";
    std::filesystem::rename(tone, song);

    const std::filesystem::path recording = folder / "monitor.raw";
    const pid_t recorder = test::spawn({"parec", "-d", "main.monitor", "--raw", "--format=float32le",
                                        "--rate=48000", "--channels=2", "--latency-msec=20"},
                                       recording);
    ASSERT_GT(recorder, 0);
    std::this_thread::sleep_for(300ms);

    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = displayName;
    program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
    program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
    const test::Outcome outcome = program.run({"--fresh", "--size", "320x200", "--play", song.string(), "--music-folder",
                                                  (folder / "music").string(), "--frames", "300"});
    std::this_thread::sleep_for(200ms);
    test::stopProcess(recorder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("[info] Bibliothek: 1 Titel"), std::string::npos) << outcome.err;  // the music folder

    // Blocks of 10 ms that carry the file's two tones (at whatever gain normalisation and volume gave).
    const std::vector<float> samples = test::readFloats(recording);
    constexpr size_t kBlock = 480;
    size_t faithful = 0;
    for (size_t at = 0; (at + kBlock) * 2 <= samples.size(); at += kBlock) {
        const std::vector<float> block(samples.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                       samples.begin() + static_cast<std::ptrdiff_t>((at + kBlock) * 2));
        const test::ToneFit left = test::fitTone(block, 2, 0, test::kToneHz, 48000, 0);
        const test::ToneFit right = test::fitTone(block, 2, 1, test::kToneHz2, 48000, 0);
        if (left.amplitude > 0.05 && right.amplitude > 0.05 && left.residual < 0.1 * left.amplitude &&
            right.residual < 0.1 * right.amplitude) {
            ++faithful;
        }
    }
    EXPECT_GE(faithful, 50u) << samples.size() / 2 << " frames recorded";
}

}  // namespace
}  // namespace velm
