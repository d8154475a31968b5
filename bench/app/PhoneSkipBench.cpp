// From a phone's "next" to the next file's tone at the speaker: the real program plays a folder of
// tones into a private PulseAudio server with a null sink; the command sends "next" over the phone
// API on 127.0.0.1 and watches the sink's monitor for the new pitch. Needs a display (Xvfb):
//   DISPLAY=:N bench/app/PhoneSkipBench [--tries N]
// The time includes the recorder's own latency (20 ms blocks), so it is an upper bound.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "audio/PulseServer.h"
#include "playback/Process.h"
#include "radio/StationFixture.h"
#include "remote/RemoteFixture.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "bench-token-0123456789";
constexpr std::size_t kWindowFrames = 960;  // 20 ms at 48 kHz

// The tones, one file each, in play order; spaced wide enough to tell apart in 20 ms.
std::vector<double> tonePitches(int count) {
    std::vector<double> pitches;
    for (int i = 0; i < count; ++i) pitches.push_back(440.0 + 110.0 * i);
    return pitches;
}

// Reads the monitor recording as it grows.
class MonitorTail {
public:
    explicit MonitorTail(std::filesystem::path file) : file_(std::move(file)) {}

    // The pitch of the newest whole 20 ms window not yet looked at; 0 when none came in.
    double nextPitch(const std::vector<double>& pitches) {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        const std::size_t windowBytes = kWindowFrames * 2 * sizeof(float);
        std::vector<char> bytes(windowBytes);
        double pitch = 0;
        while (in.read(bytes.data(), static_cast<std::streamsize>(windowBytes))) {
            offset_ += windowBytes;
            std::vector<float> samples(kWindowFrames * 2);
            std::memcpy(samples.data(), bytes.data(), windowBytes);
            const test::Pitch found = test::dominantPitch(samples, 48000, pitches);
            pitch = found.amplitude > 0.05 ? found.hz : 0;
        }
        return pitch;
    }

private:
    std::filesystem::path file_;
    std::size_t offset_ = 0;
};

int run(int tries) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fputs("PhoneSkipBench: needs a display (DISPLAY)\n", stderr);
        return 1;
    }
    const std::string displayName = display;
    test::TempDir folder("velm_skipbench");
    test::PulseServer pulse;
    if (!pulse.start()) {
        std::fputs("PhoneSkipBench: the sound server did not start\n", stderr);
        return 1;
    }
    const std::vector<double> pitches = tonePitches(tries + 1);
    const std::filesystem::path music = folder / "music";
    std::filesystem::create_directories(music);
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ton-%02zu.wav", i);
        if (!test::run({"sox", "-n", "-r", "48000", "-c", "2", (music / name).string(), "synth", "30", "sine",
                        std::to_string(static_cast<int>(pitches[i])), "vol", "0.5"})) {
            std::fputs("PhoneSkipBench: sox failed\n", stderr);
            return 1;
        }
    }
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = displayName;
    program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
    program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
    std::filesystem::create_directories(program.configDir());
    const std::uint16_t port = test::testPortBase() + 40;
    std::ofstream(program.configDir() / "settings.ini")
        << "remote_enabled=true\nremote_port=" << port << "\nremote_token=" << kToken
        << "\nshow_splash=false\nbackground_saver=false\nfps_mode=2\n";
    const pid_t child = program.start({"--play", music.string(), "--size", "320x180"});
    const std::uint16_t bound = child > 0 ? test::phoneStatePort(port, kToken) : 0;
    if (bound == 0) {
        std::fprintf(stderr, "PhoneSkipBench: the phone API did not answer\n%s\n", program.standardError().c_str());
        if (child > 0) ::kill(child, SIGTERM);
        program.finish(child, 30s);
        return 1;
    }
    const std::filesystem::path recording = pulse.root / "monitor.raw";
    const pid_t recorder = test::spawn({"parec", "-d", "main.monitor", "--raw", "--format=float32le", "--rate=48000",
                                        "--channels=2", "--latency-msec=20"},
                                       recording);
    MonitorTail monitor(recording);
    // Until the first tone sounds.
    const auto startLimit = Clock::now() + 30s;
    while (monitor.nextPitch(pitches) != pitches[0] && Clock::now() < startLimit) std::this_thread::sleep_for(5ms);

    std::vector<double> millis;
    const std::string next = std::string("/api/cmd?k=") + kToken + "&a=next";
    for (int i = 1; i <= tries; ++i) {
        std::this_thread::sleep_for(700ms);  // a steady tone before each skip
        monitor.nextPitch(pitches);          // what played before the skip is past
        const auto sent = Clock::now();
        if (test::fetch(bound, "POST", next).status != 204) {
            std::fputs("PhoneSkipBench: next was refused\n", stderr);
            break;
        }
        const auto limit = sent + 5s;
        while (monitor.nextPitch(pitches) != pitches[static_cast<std::size_t>(i)] && Clock::now() < limit) {
            std::this_thread::sleep_for(2ms);
        }
        const auto heard = Clock::now();
        if (heard >= limit) {
            std::fprintf(stderr, "PhoneSkipBench: try %d: the new tone never came\n", i);
            continue;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(heard - sent).count());
        std::printf("try %2d: %6.1f ms\n", i, millis.back());
    }
    test::stopProcess(recorder);
    ::kill(child, SIGTERM);
    program.finish(child, 30s);
    if (millis.empty()) return 1;
    std::sort(millis.begin(), millis.end());
    std::printf("next -> new tone at the monitor: median %.1f ms, min %.1f ms, max %.1f ms over %zu tries "
                "(goal: under 200 ms)\n",
                millis[millis.size() / 2], millis.front(), millis.back(), millis.size());
    return 0;
}

}  // namespace
}  // namespace velm

int main(int argc, char** argv) {
    int tries = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--tries") tries = std::clamp(std::atoi(argv[i + 1]), 1, 30);
    }
    return velm::run(tries);
}
