// The program plays files given on the command line: a run with "--play" on the test display sends
// the file's tone into a private PulseAudio server, recorded from its null sink's monitor, and scans
// the folder given with "--music-folder".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "audio/PulseServer.h"
#include "library/LibraryFile.h"
#include "playback/Playlist.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

// The test display, read before any test's sound server clears DISPLAY for its own clients.
const std::string kDisplay = [] {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? std::string(display) : std::string();
}();

TEST(AppPlay, APlayOptionSendsTheFileToTheSoundServerAndAMusicFolderIsScanned) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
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
    program.environment["DISPLAY"] = kDisplay;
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

// A first start with the paths a shell gives relative to its folder: the queue file names the files
// absolutely (they dangled once the program started elsewhere), the music folder is stored
// absolutely, and the play of the first track counts although it began before the scan of the
// folder had listed the file.
TEST(AppPlay, AFirstStartWithRelativePathsStoresThemAbsoluteAndCountsTheFirstPlay) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    test::TempDir folder("velm_appplay_relative");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.start());
    const std::filesystem::path mixed = folder / "mixed";
    std::filesystem::create_directories(mixed);
    for (const char* format : {"mp3", "opus"}) {
        const std::filesystem::path tone = test::makeTone(folder, format, 48000, 2);
        ASSERT_FALSE(tone.empty()) << format;
        std::filesystem::rename(tone, mixed / (std::string(format == std::string("mp3") ? "a." : "b.") + format));
    }

    test::ProgramRunner program(folder / "run");
    program.workingDir = folder.path();
    program.environment["DISPLAY"] = kDisplay;
    program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
    program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
    const pid_t child = program.start({"--size", "320x200", "--play", "mixed/a.mp3", "--play", "./mixed//b.opus",
                                       "--music-folder", "mixed", "--frames", "1000000"});
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (program.standardError().find("[info] Bibliothek: 2 Titel") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ::kill(child, SIGTERM);
    const test::Outcome outcome = program.finish(child, 60s);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_NE(outcome.err.find("[info] Bibliothek: 2 Titel"), std::string::npos) << outcome.err;

    const std::string queue = test::readFile(program.configDir() / "playlist.m3u8");
    EXPECT_EQ(Playlist::pathLines(queue), (std::vector<std::filesystem::path>{mixed / "a.mp3", mixed / "b.opus"})) << queue;
    const LibraryFileContent library = parseLibraryFile(test::readFile(program.configDir() / "library.tsv"));
    EXPECT_EQ(library.folders, std::vector<std::filesystem::path>{mixed});
    ASSERT_EQ(library.tracks.size(), 2u);
    EXPECT_EQ(library.tracks[0].path, mixed / "a.mp3");
    EXPECT_EQ(library.tracks[0].playCount, 1) << "the first track's play";
    EXPECT_EQ(library.tracks[1].playCount, 0);
}

}  // namespace
}  // namespace velm
