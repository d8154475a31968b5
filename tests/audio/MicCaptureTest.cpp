/*
 * Opens the microphone capture with no sound server and with a private one, and checks its status,
 * its rings and the messages it writes. The PulseServer must be constructed before any MicCapture,
 * since it sets the environment variables that lead sound clients to its socket.
 */
#include "audio/MicCapture.h"
#include "core/Log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/PulseServer.h"
#include "support/StderrCapture.h"

namespace velm {
namespace {

// Whole lines are compared, so a message with extra text does not count.
int countLines(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == text ? 1 : 0;
    return count;
}

TEST(MicCaptureTest, WithoutAnyDeviceFailsAndWarnsOnlyWhenAsked) {
    test::PulseServer server;  // not started: its socket does not exist
    const auto logPath = server.root / "velmoria.log";
    log::openFile(logPath);
    {
        auto mic = std::make_unique<MicCapture>(44100, true);
        EXPECT_EQ(mic->shared.status.load(), kStatusFailed);
        EXPECT_EQ(mic->shared.sampleRate.load(), 44100u);
        // Fails just like the first one but was told not to warn, so the log below must hold one
        // warning, not two.
        auto silent = std::make_unique<MicCapture>(44100, false);
        EXPECT_EQ(silent->shared.status.load(), kStatusFailed);
        EXPECT_EQ(silent->shared.mono.writePos.load(), 0u);
    }
    EXPECT_EQ(countLines(logPath, "[warn] Kein Mikrofon verfügbar"), 1);
    log::openFile(server.root / "after.log");
}

TEST(MicCaptureTest, RepeatedProbesWithoutAnyDeviceWriteOnlyTheProgramsOwnWarning) {
    test::PulseServer server;  // not started: PulseAudio fails and the ALSA and JACK backends are tried
    // Declared after the server, so it is destroyed before the folder holding its file is removed.
    test::StderrCapture capture(server.root / "stderr.txt");
    ASSERT_TRUE(capture.active());
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Only the first of the three attempts may warn.
        auto mic = std::make_unique<MicCapture>(48000, attempt == 0);
        EXPECT_EQ(mic->shared.status.load(), kStatusFailed);
    }
    // The entire text is compared, so a single line printed by a sound library during the probes
    // fails the test.
    EXPECT_EQ(capture.text(), "[warn] Kein Mikrofon verfügbar\n");
}

TEST(MicCaptureTest, RecordsTheDefaultSourceIntoTheMonoRingOnly) {
    test::PulseServer server;
    ASSERT_TRUE(server.start());
    const auto logPath = server.root / "velmoria.log";
    log::openFile(logPath);
    {
        auto mic = std::make_unique<MicCapture>(44100, true);
        ASSERT_EQ(mic->shared.status.load(), kStatusRunning);
        // The description the private server gives its null source.
        EXPECT_EQ(mic->shared.currentSourceName(), "Testmikrofon");
        // Waits up to 500 * 20 ms = 10 s for 4410 samples, a tenth of a second at 44100 Hz.
        // Silence still counts, because the write position moves with it.
        for (int i = 0; i < 500 && mic->shared.mono.writePos.load() < 4410; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GE(mic->shared.mono.writePos.load(), 4410u);
        EXPECT_EQ(mic->shared.left.writePos.load(), 0u);
        EXPECT_EQ(mic->shared.right.writePos.load(), 0u);
        EXPECT_FALSE(mic->shared.stereo.load());
    }
    EXPECT_EQ(countLines(logPath, "[info] Mikrofon: Testmikrofon (44100 Hz)"), 1);
    log::openFile(server.root / "after.log");
}

}  // namespace
}  // namespace velm
