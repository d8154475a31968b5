// The program plays a station given on the command line: "--radio" on the test display with a station
// on 127.0.0.1 whose songs (one pitch each) come with titles, heard through a private PulseAudio
// server's null sink, and the station kept in the recent list across runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "audio/PulseServer.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "radio/StationFixture.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::vector<double> kPitches = {440, 660, 880};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class AppRadio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(display.empty()) << "needs the test display";
        ASSERT_TRUE(pulse.start());
        songs = test::makeSongs(folder, 44100, 128, kPitches, 2.5);
        for (const test::Song& song : songs) ASSERT_GT(song.bytes.size(), 10000u) << "sox or lame failed";
        station = test::Station{songs, 8192};
        station.loop = true;
        station.bytesPerSecond = 16000;  // the bit rate: the program hears it in real time
        station.burstBytes = 48000;
        server = std::make_unique<test::LoopbackServer>(
            [this](const test::ReceivedRequest&) { return test::stationReply(station); });
    }
    void TearDown() override {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);  // for the next case's sound server
    }

    static std::string displayNow() {
        const char* value = std::getenv("DISPLAY");
        return value != nullptr ? value : "";
    }

    test::ProgramRunner runner(const std::string& name) {
        test::ProgramRunner program(folder / name);
        program.environment["DISPLAY"] = display;
        program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
        program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
        program.environment["VELMORIA_RADIO_API"] = server->url("");  // never a public directory
        return program;
    }

    std::string display = displayNow();  // read before the sound server clears it for its own clients
    test::TempDir folder{"velm_appradio"};
    test::PulseServer pulse;
    std::vector<test::Song> songs;
    test::Station station;
    std::unique_ptr<test::LoopbackServer> server;
};

TEST_F(AppRadio, AFreshRunPlaysTheStationsSongsIntoTheSoundServer) {
    const fs::path recording = folder / "monitor.raw";
    const pid_t recorder = test::spawn({"parec", "-d", "main.monitor", "--raw", "--format=float32le", "--rate=48000",
                                        "--channels=2", "--latency-msec=20"},
                                       recording);
    ASSERT_GT(recorder, 0);
    std::this_thread::sleep_for(300ms);

    test::ProgramRunner program = runner("fresh");
    fs::create_directories(folder / "tmp");
    program.environment["TMPDIR"] = (folder / "tmp").string();
    const std::string url = server->url("/live");
    const test::Outcome outcome = program.run({"--fresh", "--size", "320x200", "--radio", url, "--frames", "420"});
    std::this_thread::sleep_for(200ms);
    test::stopProcess(recorder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("[info] Radio: verbinde mit " + url), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("[info] Radio: MP3-Stream, 44100 Hz"), std::string::npos) << outcome.err;
    EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the fresh run's stations go with its folder";

    // Windows of 50 ms that carry one of the songs' pitches; more than one song is heard.
    const std::vector<float> samples = test::readFloats(recording);
    constexpr size_t kWindow = 2400;
    size_t heard = 0;
    std::set<double> pitches;
    for (size_t at = 0; (at + kWindow) * 2 <= samples.size(); at += kWindow) {
        const std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                        samples.begin() + static_cast<std::ptrdiff_t>((at + kWindow) * 2));
        const test::Pitch pitch = test::dominantPitch(window, 48000, kPitches);
        if (pitch.amplitude < 0.05) continue;
        ++heard;
        pitches.insert(pitch.hz);
    }
    EXPECT_GE(heard, 30u) << samples.size() / 2 << " frames recorded";
    EXPECT_GE(pitches.size(), 2u);
}

TEST_F(AppRadio, TheStationStaysInTheRecentListAcrossRuns) {
    test::ProgramRunner program = runner("normal");
    const std::string url = server->url("/live");
    for (int run = 0; run < 2; ++run) {
        const test::Outcome outcome = program.run({"--size", "320x200", "--radio", url, "--frames", "30"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    const std::vector<std::string> lines = linesOf(test::readFile(program.configDir() / "stations.tsv"));
    ASSERT_EQ(lines.size(), 2u) << test::readFile(program.configDir() / "stations.tsv");
    EXPECT_EQ(lines[0], "#Velmoria-Stations 2");
    // Name and address are the address given; the second run counted the second play.
    EXPECT_TRUE(lines[1].starts_with("R\t" + url + "\t" + url + "\t\t\t0\t\t\t\t\t2\t")) << lines[1];
}

}  // namespace
}  // namespace velm
