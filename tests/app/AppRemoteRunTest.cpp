// The running program with the phone remote switched on in its settings file: a phone on 127.0.0.1
// sees what plays, skips to the next file and sets the volume, and a shutdown by signal saves the
// settings with the remote's token.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "audio/PulseServer.h"
#include "playback/Fixtures.h"
#include "remote/RemoteFixture.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "phone-token-0123456789";

// Polls the phone's state until `wanted` holds or the time is up; the last body.
std::string stateWhen(std::uint16_t port, const std::function<bool(const std::string&)>& wanted,
                      std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string body;
    while (std::chrono::steady_clock::now() < end) {
        body = test::fetch(port, "GET", std::string("/api/state?k=") + kToken).body;
        if (wanted(body)) return body;
        std::this_thread::sleep_for(100ms);
    }
    return body;
}

// Taken before any test starts: the private sound server clears DISPLAY for its own clients.
const std::string kDisplay = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";

bool has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

TEST(AppRemoteRun, APhoneSeesWhatPlaysAndSkipsInTheRunningProgram) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    const std::string displayName = kDisplay;
    test::TempDir folder("velm_appremote");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.start());
    const std::filesystem::path music = folder / "music";
    std::filesystem::create_directories(music);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(test::writeWav(music / ("t" + std::to_string(i) + ".wav"),
                                   std::vector<float>(48000 * 2 * 30, 0.05f * static_cast<float>(i + 1)), 48000, 2));
    }
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = displayName;
    program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
    program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
    std::filesystem::create_directories(program.configDir());
    const std::uint16_t port = test::testPortBase();
    {
        std::ofstream ini(program.configDir() / "settings.ini");
        ini << "remote_enabled=true\nremote_party=true\nremote_port=" << port << "\nremote_token=" << kToken
            << "\nshow_splash=false\n";
    }
    const pid_t child = program.start({"--size", "320x180", "--play", music.string(), "--music-folder",
                                       music.string(), "--frames", "1000000"});
    ASSERT_GT(child, 0);
    // The server binds the first free port from the given one on.
    std::uint16_t bound = 0;
    std::string body;
    for (int attempt = 0; attempt < 200 && bound == 0; ++attempt) {
        for (std::uint16_t p = port; p < port + 10 && bound == 0; ++p) {
            if (test::fetch(p, "GET", std::string("/api/state?k=") + kToken).status == 200) bound = p;
        }
        if (bound == 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(bound, 0) << program.standardError();
    body = stateWhen(bound, [](const std::string& b) { return has(b, "t0.wav"); }, 20s);
    EXPECT_TRUE(has(body, "t0.wav")) << body;

    const std::string command = std::string("/api/cmd?k=") + kToken + "&a=";
    EXPECT_EQ(test::fetch(bound, "POST", command + "next").status, 204);
    body = stateWhen(bound, [](const std::string& b) { return has(b, "t1.wav"); }, 10s);
    EXPECT_TRUE(has(body, "t1.wav")) << body;
    EXPECT_EQ(test::fetch(bound, "POST", command + "vol&v=0.2").status, 204);
    body = stateWhen(bound, [](const std::string& b) { return has(b, "\"volume\":0.2"); }, 10s);
    EXPECT_TRUE(has(body, "\"volume\":0.2")) << body;

    ::kill(child, SIGTERM);
    const test::Outcome outcome = program.finish(child, 30s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::ifstream saved(program.configDir() / "settings.ini");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(text, std::string("remote_token=") + kToken));
    EXPECT_TRUE(has(text, "volume=0.2"));
}

// An automated run with an update address checks at once: manifest and signature are fetched.
TEST(AppServicesRun, AnAutomatedRunWithAnUpdateAddressChecksAtOnce) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    test::TempDir folder("velm_appupdate");
    test::LoopbackServer server([](const test::ReceivedRequest&) { return test::answer(404, "text/plain", "nein"); });
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = kDisplay;
    program.environment["VELMORIA_UPDATE_URL"] =
        "http://127.0.0.1:" + std::to_string(server.port()) + "/update/manifest.json";
    const test::Outcome outcome = program.run({"--fresh", "--demo", "--size", "160x90", "--frames", "90"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    bool manifest = false;
    for (const test::ReceivedRequest& request : server.requests()) {
        manifest = manifest || request.path == "/update/manifest.json" || request.path == "/update/manifest.json.sig";
    }
    EXPECT_TRUE(manifest) << outcome.err;
}

// The relay switched on: the identity is made and saved, and a shutdown while the relay's poll hangs
// ends promptly.
TEST(AppServicesRun, TheRelayIdentityIsSavedAndAHangingPollDoesNotHoldTheShutdown) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    test::TempDir folder("velm_apprelay");
    test::LoopbackServer relay([](const test::ReceivedRequest&) { return test::stall(); });
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = kDisplay;
    program.environment["VELMORIA_RELAY_URL"] = "http://127.0.0.1:" + std::to_string(relay.port()) + "/relay.php";
    std::filesystem::create_directories(program.configDir());
    {
        std::ofstream ini(program.configDir() / "settings.ini");
        ini << "remote_enabled=true\nremote_internet=true\nremote_port=" << test::testPortBase() + 10
            << "\nshow_splash=false\n";
    }
    const auto begin = std::chrono::steady_clock::now();
    const test::Outcome outcome = program.run({"--demo", "--size", "160x90", "--frames", "120"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);
    EXPECT_FALSE(relay.requests().empty()) << outcome.err;
    std::ifstream saved(program.configDir() / "settings.ini");
    std::string line;
    std::map<std::string, std::string> values;
    while (std::getline(saved, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(values["remote_room"].size(), 16u);
    EXPECT_EQ(values["remote_app_token"].size(), 24u);
    EXPECT_EQ(values["remote_phone_token"].size(), 24u);
    EXPECT_EQ(values["remote_key"].size(), 43u);
    EXPECT_EQ(outcome.err.find(values["remote_key"]), std::string::npos);  // never in the log
    EXPECT_EQ(outcome.err.find(values["remote_app_token"]), std::string::npos);
}

}  // namespace
}  // namespace velm
