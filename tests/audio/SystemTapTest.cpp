#include "audio/SpectrumAnalyzer.h"
#include "audio/SystemTap.h"
#include "core/Log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "audio/PulseServer.h"

namespace velm {
namespace {

template <typename Condition>
bool waitUntil(Condition condition, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int countLines(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == text ? 1 : 0;
    return count;
}

// A listening Unix socket at `path` that counts the connections made to it and closes each at once.
class SocketKnocks {
public:
    explicit SocketKnocks(const std::filesystem::path& path) : path_(path) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);  // the stopped server's socket file
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.native().size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path_.c_str(), path_.native().size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SocketKnocks() {
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    SocketKnocks(const SocketKnocks&) = delete;
    SocketKnocks& operator=(const SocketKnocks&) = delete;

    bool listening() const { return fd_ >= 0; }
    // Takes the waiting connections; the number taken so far.
    int count() {
        for (int client; fd_ >= 0 && (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(client);
            ++count_;
        }
        return count_;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int count_ = 0;
};

float bandCentre(int band) { return 30.0f * std::pow(16000.0f / 30.0f, (float(band) + 0.5f) / 96.0f); }

// True once the newest samples of the ring hold a tone whose analysis peaks in the given band.
bool toneArrives(const CaptureShared& shared, int band) {
    std::vector<float> latest(2048);
    shared.left.readLatest(latest);
    if (*std::max_element(latest.begin(), latest.end()) < 0.2f) return false;
    SpectrumAnalyzer analyzer;
    analyzer.configure({}, shared.sampleRate);
    const AudioFrame* frame = nullptr;
    for (int i = 0; i < 30; ++i) {
        analyzer.readFrom(shared.mono);
        frame = &analyzer.process(1.0f / 60.0f);
    }
    return std::max_element(frame->bands.begin(), frame->bands.end()) - frame->bands.begin() == band;
}

class SystemTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "private PulseAudio server did not start";
        log::openFile(logPath);
    }
    void TearDown() override {
        source.reset();
        log::openFile(server.root / "after.log");
        if (!HasFailure()) return;
        for (const char* name : {"velmoria.log", "server.log", "client.log"}) {
            std::ifstream in(server.root / name);
            std::cerr << "--- " << name << "\n" << in.rdbuf() << "\n";
        }
    }
    int logged(const std::string& line) const { return countLines(logPath, line); }

    test::PulseServer server;
    std::filesystem::path logPath = server.root / "velmoria.log";
    std::unique_ptr<AudioSource> source;
};

TEST_F(SystemTapTest, ToneIntoTheDefaultSinkReachesTheRingsAndPeaksInItsBand) {
    source = createSystemCapture();
    CaptureShared& shared = source->shared;
    ASSERT_TRUE(waitUntil([&] { return shared.status == kStatusRunning; }));
    EXPECT_EQ(shared.sampleRate.load(), 48000u);
    EXPECT_EQ(shared.currentSourceName(), "Hauptausgang");
    EXPECT_EQ(logged("[info] PulseAudio-Mitschnitt läuft (48000 Hz)"), 1);

    // The server's default source is the silent null source "mic": the tone can only arrive
    // through the default sink's monitor.
    ASSERT_EQ(server.run({"pactl", "set-default-source", "mic"}), 0);
    constexpr int kBand = 41;
    const pid_t player = server.playTone("main", bandCentre(kBand), 48000, 6.0);
    const bool arrived = waitUntil([&] { return toneArrives(shared, kBand); });
    test::PulseServer::finish(player);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(shared.stereo.load());
    EXPECT_EQ(logged("[warn] System-Sound (PulseAudio) nicht verfügbar – neuer Versuch läuft"), 0);
}

TEST_F(SystemTapTest, NewDefaultSinkRebuildsTheCaptureAtItsOwnRate) {
    source = createSystemCapture();
    CaptureShared& shared = source->shared;
    ASSERT_TRUE(waitUntil([&] { return shared.status == kStatusRunning; }));
    ASSERT_EQ(server.run({"pactl", "set-default-sink", "second"}), 0);
    ASSERT_TRUE(waitUntil([&] { return shared.currentSourceName() == "Zweitausgang"; }));
    EXPECT_EQ(shared.sampleRate.load(), 44100u);
    EXPECT_EQ(shared.status.load(), kStatusRunning);
    EXPECT_EQ(logged("[info] PulseAudio-Mitschnitt läuft (44100 Hz)"), 1);

    constexpr int kBand = 60;
    const pid_t player = server.playTone("second", bandCentre(kBand), 44100, 6.0);
    const bool arrived = waitUntil([&] { return toneArrives(shared, kBand); });
    test::PulseServer::finish(player);
    EXPECT_TRUE(arrived);
}

TEST_F(SystemTapTest, LostServerFailsWithOneRetryWarningAndRecoversWhenItReturns) {
    source = createSystemCapture();
    CaptureShared& shared = source->shared;
    ASSERT_TRUE(waitUntil([&] { return shared.status == kStatusRunning; }));
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return shared.status == kStatusFailed; }));
    // Further attempts must not repeat any warning: a listener on the server's socket counts them
    // (each is hung up on at once, so it fails as against no server); the second knock means the
    // attempt before it has ended, warnings and all.
    {
        SocketKnocks knocks(server.socket);
        ASSERT_TRUE(knocks.listening());
        ASSERT_TRUE(waitUntil([&] { return knocks.count() >= 2; }));
    }
    EXPECT_EQ(shared.status.load(), kStatusFailed);
    EXPECT_EQ(logged("[warn] System-Sound (PulseAudio) nicht verfügbar – neuer Versuch läuft"), 1);
    std::ifstream in(logPath);
    int warnings = 0;
    for (std::string line; std::getline(in, line);) warnings += line.rfind("[warn] ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(warnings, 2);  // the failing step once, the retry once

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitUntil([&] { return shared.status == kStatusRunning; }));
    EXPECT_EQ(logged("[info] PulseAudio-Mitschnitt läuft (48000 Hz)"), 2);
}

TEST_F(SystemTapTest, StopRequestEndsTheWorkerWhileItRetries) {
    server.stop();
    source = createSystemCapture();
    ASSERT_TRUE(waitUntil([&] { return source->shared.status == kStatusFailed; }));
    source.reset();  // joins; a hang here fails the test by its timeout
}

}  // namespace
}  // namespace velm
