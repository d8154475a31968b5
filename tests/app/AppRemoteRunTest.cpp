// The running program with the phone remote switched on in its settings file: a phone on 127.0.0.1
// sees what plays, skips to the next file and sets the volume, and a shutdown by signal saves the
// settings with the remote's token; the phone page in headless Chromium with the tones heard at a
// private sound server. Beside it the program's services: the update check, a WLED strip on
// 127.0.0.4 and the relay with its sealed state and requests.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ProgramRunner.h"
#include "app/ScreenshotRun.h"
#include "support/UdpListener.h"
#include "audio/PulseServer.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "radio/StationFixture.h"
#include "core/Json.h"
#include "remote/HeadlessChromium.h"
#include "remote/RelaySeal.h"
#include "remote/RemoteFixture.h"
#include "render/Image.h"
#include "support/TempDir.h"

// Last: Xlib's macros (None, Status) would rename words of the headers above.
#include "app/X11Window.h"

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


// What the null sink's monitor carries for `length`: interleaved stereo at 48 kHz.
std::vector<float> recordMonitor(const test::PulseServer& pulse, std::chrono::milliseconds length) {
    const std::filesystem::path file = pulse.root / "monitor.raw";
    std::filesystem::remove(file);
    const pid_t recorder = test::spawn({"parec", "-d", "main.monitor", "--raw", "--format=float32le", "--rate=48000",
                                        "--channels=2", "--latency-msec=20"},
                                       file);
    if (recorder <= 0) return {};
    std::this_thread::sleep_for(length);
    test::stopProcess(recorder);
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The pitch heard most in the recording's 50 ms windows, and its median amplitude there: windows cut
// by the recorder's start or a slip of the server do not count.
test::Pitch steadyPitch(const std::vector<float>& samples) {
    constexpr std::size_t kWindow = 2400 * 2;  // 50 ms of stereo values
    std::map<double, std::vector<double>> heard;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        const std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                        samples.begin() + static_cast<std::ptrdiff_t>(at + kWindow));
        const test::Pitch pitch = test::dominantPitch(window, 48000, {440, 660, 880});
        if (pitch.amplitude > 0.001) heard[pitch.hz].push_back(pitch.amplitude);
    }
    test::Pitch most;
    std::size_t count = 0;
    for (auto& [hz, amplitudes] : heard) {
        if (amplitudes.size() <= count) continue;
        count = amplitudes.size();
        std::nth_element(amplitudes.begin(), amplitudes.begin() + static_cast<std::ptrdiff_t>(count / 2), amplitudes.end());
        most = test::Pitch{hz, amplitudes[count / 2]};
    }
    return most;
}

// The whole path from a phone to the speaker: a folder of three tones plays in the program, the phone
// page in a browser sees the first title, skips to the second, which then sounds; turning the volume
// from 0.8 to 0.2 makes it (0.8 / 0.2)^2, about 24 dB, quieter; a wish of the track already played is marked as the phone's own.
TEST(AppRemoteRun, ThePhonePageControlsAFolderOfTonesThatSounds) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    if (test::HeadlessChromium::binary().empty()) GTEST_SKIP() << "chromium is not installed";
    test::TempDir folder("velm_apptones");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.start());
    const std::filesystem::path music = folder / "music";
    std::filesystem::create_directories(music);
    for (int hz : {440, 660, 880}) {
        ASSERT_TRUE(test::run({"sox", "-n", "-r", "48000", "-c", "2", (music / ("ton-" + std::to_string(hz) + ".wav")).string(),
                               "synth", "60", "sine", std::to_string(hz), "vol", "0.5"}));
    }
    std::filesystem::create_directories(folder / "profile");
    test::HeadlessChromium browser(folder / "profile");
    ASSERT_TRUE(browser.ready());

    test::PrivateDisplay screen;  // the F12 below is held down until the picture is saved
    ASSERT_FALSE(screen.name().empty()) << "no X server of its own";
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = screen.name();
    program.environment["PULSE_SERVER"] = "unix:" + pulse.socket.string();
    program.environment["XDG_RUNTIME_DIR"] = (pulse.root / "run").string();
    std::filesystem::create_directories(program.configDir());
    const std::uint16_t port = test::testPortBase() + 20;
    {
        std::ofstream ini(program.configDir() / "settings.ini");
        ini << "remote_enabled=true\nremote_party=true\nremote_port=" << port << "\nremote_token=" << kToken
            << "\nshow_splash=false\nbackground_saver=false\nfps_mode=2\n";
    }
    // The run lasts until the phone's steps are done; then F12 saves the picture and a signal ends it.
    const std::filesystem::path pictures = folder / "pictures";
    std::filesystem::create_directories(pictures);
    program.environment["XDG_PICTURES_DIR"] = pictures.string();
    const pid_t child = program.start({"--play", music.string(), "--music-folder", music.string(), "--size", "320x180",
                                       "--frames", "1000000"});
    ASSERT_GT(child, 0);
    const std::uint16_t bound = test::phoneStatePort(port, kToken);
    ASSERT_NE(bound, 0) << program.standardError();

    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(bound) + "/?k=" + kToken));
    EXPECT_TRUE(browser.waitFor("document.getElementById('title').textContent.includes('ton-440')", 20s))
        << browser.text("document.getElementById('title').textContent");

    browser.eval("document.getElementById('next').click(); 1");
    EXPECT_TRUE(browser.waitFor("document.getElementById('title').textContent.includes('ton-660')", 10s))
        << browser.text("document.getElementById('title').textContent");
    const test::Pitch loud = steadyPitch(recordMonitor(pulse, 1500ms));
    EXPECT_EQ(loud.hz, 660);

    browser.eval("const v = document.getElementById('vol'); v.value = 20; v.dispatchEvent(new Event('input')); 1");
    EXPECT_TRUE(has(stateWhen(bound, [](const std::string& b) { return has(b, "\"volume\":0.2"); }, 10s),
                    "\"volume\":0.2"));
    const test::Pitch quiet = steadyPitch(recordMonitor(pulse, 1500ms));
    EXPECT_EQ(quiet.hz, 660);
    ASSERT_GT(quiet.amplitude, 0.0);
    EXPECT_NEAR(20.0 * std::log10(loud.amplitude / quiet.amplitude), 24.0, 3.0)
        << loud.amplitude << " / " << quiet.amplitude;

    browser.eval("document.getElementById('twish').click(); const q = document.getElementById('q'); q.value = '440'; "
                 "q.dispatchEvent(new Event('input')); 1");
    ASSERT_TRUE(browser.waitFor("document.querySelectorAll('#wb .trow .add').length === 1", 15s))
        << browser.text("document.getElementById('wb').textContent");
    browser.eval("document.querySelector('#wb .trow .add').click(); 1");
    ASSERT_TRUE(browser.waitFor("document.getElementById('nsheet').classList.contains('open')"));
    browser.eval("document.getElementById('nm').value = 'Eva'; document.getElementById('nGo').click(); "
                 "document.getElementById('tlist').click(); 1");
    EXPECT_TRUE(browser.waitFor("[...document.querySelectorAll('#ql .qrow')].some(r => "
                                "r.textContent.includes('ton-440') && r.querySelector('.badge.mine'))",
                                10s))
        << browser.text("document.getElementById('ql').innerHTML");

    siginfo_t ended{};  // looked at, not collected: finish collects it
    ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
    EXPECT_EQ(ended.si_pid, 0) << "the program ended before the phone's steps";
    Display* display = test::openDisplay(screen.name().c_str());
    const Window window = display != nullptr ? test::waitForWindow(display, child, 60s) : 0;
    constexpr std::string_view kSaved = "Screenshot gespeichert: ";
    bool saved = false;
    if (window != 0) {
        test::sendKey(display, window, XK_F12, true);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!(saved = has(program.standardError(), std::string(kSaved))) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
        }
        test::sendKey(display, window, XK_F12, false);
    }
    if (display != nullptr) XCloseDisplay(display);
    ::kill(child, SIGTERM);
    const test::Outcome outcome = program.finish(child, 120s);
    ASSERT_NE(window, 0u) << "no window";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_TRUE(saved) << outcome.err;
    const std::size_t at = outcome.err.find(kSaved) + kSaved.size();
    const DecodedImage image = test::readPicture(outcome.err.substr(at, outcome.err.find('\n', at) - at));
    const auto lit = [](int r, int g, int b) { return r + g + b > 30; };
    EXPECT_GT(test::sharePixels(image, test::wholePicture(image), lit), 0.05) << "the picture is black";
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

// A demo run told of a WLED controller (a stand-in on 127.0.0.4 with 60 LEDs): the strip gets lit
// realtime packets of the controller's LED count.
TEST(AppServicesRun, ADemoRunLightsTheStripOfTheControllerNamed) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    test::TempDir folder("velm_appwled");
    test::LoopbackServer wled(
        [](const test::ReceivedRequest& request) {
            if (request.path == "/json/info") return test::answer(200, "application/json", R"({"leds":{"count":60}})");
            return test::answer(404, "text/plain", "not found");
        },
        "127.0.0.4", 80);
    ASSERT_EQ(wled.port(), 80) << "127.0.0.4:80 is taken";
    test::UdpListener realtime("127.0.0.4", 21324);
    ASSERT_TRUE(realtime.bound()) << "127.0.0.4:21324 is taken";
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = kDisplay;
    const test::Outcome outcome =
        program.run({"--fresh", "--demo", "--wled", "127.0.0.4", "--size", "160x90", "--frames", "120"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::size_t full = 0;
    std::size_t lit = 0;
    bool lastLit = false;
    for (const std::vector<std::uint8_t>& packet : realtime.take()) {
        if (packet.size() != 2u + 60 * 3 || packet[0] != 2) continue;  // DRGB, one byte per colour
        ++full;
        lastLit = std::any_of(packet.begin() + 2, packet.end(), [](std::uint8_t v) { return v != 0; });
        if (lastLit) ++lit;
    }
    // The first packets are black while the demo's sound and the strip's level come up; later ones are lit.
    EXPECT_GT(full, 10u) << outcome.err;
    EXPECT_GE(lit, 5u) << outcome.err;
    EXPECT_TRUE(lastLit);
}

// The settings file as keys and values.
std::map<std::string, std::string> savedSettings(const test::ProgramRunner& program) {
    std::ifstream saved(program.configDir() / "settings.ini");
    std::string line;
    std::map<std::string, std::string> values;
    while (std::getline(saved, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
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
    std::map<std::string, std::string> values = savedSettings(program);
    EXPECT_EQ(values["remote_room"].size(), 16u);
    EXPECT_EQ(values["remote_app_token"].size(), 24u);
    EXPECT_EQ(values["remote_phone_token"].size(), 24u);
    EXPECT_EQ(values["remote_key"].size(), 43u);
    EXPECT_EQ(outcome.err.find(values["remote_key"]), std::string::npos);  // never in the log
    EXPECT_EQ(outcome.err.find(values["remote_app_token"]), std::string::npos);
}

// A relay stand-in that keeps every poll's body and answers the first poll with `firstAnswer`.
class RecordingRelay {
public:
    explicit RecordingRelay(std::string firstAnswer)
        : first_(std::move(firstAnswer)), server_([this](const test::ReceivedRequest& r) { return take(r); }) {}
    std::string url() const { return server_.url("/relay.php"); }
    std::vector<json::Value> polls() const {
        std::lock_guard lock(mutex_);
        return polls_;
    }

private:
    test::Reply take(const test::ReceivedRequest& request) {
        std::lock_guard lock(mutex_);
        if (auto body = json::parse(request.body)) polls_.push_back(std::move(*body));
        std::string reply = "{\"phones\":0,\"requests\":[]}";
        if (!first_.empty()) reply = std::exchange(first_, std::string());
        return test::answer(200, "application/json", reply);
    }

    std::string first_;
    mutable std::mutex mutex_;
    std::vector<json::Value> polls_;
    test::LoopbackServer server_;
};

std::optional<std::string> openBox(const relay::Key& key, const std::string& associated, std::string_view text) {
    const auto box = relay::base64urlDecode(text);
    return box ? relay::open(key, associated, *box) : std::nullopt;
}

// The relay switched on: the program makes its identity, seals its state with the key it saves, and
// after a restart with that identity answers a phone's sealed request through the relay.
TEST(AppServicesRun, TheRelayStateOpensWithTheSavedKeyAndASealedRequestIsAnswered) {
    ASSERT_FALSE(kDisplay.empty()) << "needs the test display";
    test::TempDir folder("velm_appsealed");
    test::ProgramRunner program(folder / "run");
    program.environment["DISPLAY"] = kDisplay;
    std::filesystem::create_directories(program.configDir());
    std::ofstream(program.configDir() / "settings.ini")
        << "remote_enabled=true\nremote_internet=true\nremote_port=" << test::testPortBase() + 30
        << "\nremote_token=" << kToken << "\nshow_splash=false\n";
    const std::vector<std::string> arguments = {"--demo", "--size", "160x90", "--frames", "150"};

    RecordingRelay first("");
    program.environment["VELMORIA_RELAY_URL"] = first.url();
    const test::Outcome made = program.run(arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::map<std::string, std::string> values = savedSettings(program);
    ASSERT_EQ(values["remote_room"].size(), 16u);
    EXPECT_EQ(values["remote_app_token"].size(), 24u);
    EXPECT_EQ(values["remote_phone_token"].size(), 24u);
    ASSERT_EQ(values["remote_key"].size(), 43u);
    const std::optional<std::string> keyBytes = relay::base64urlDecode(values["remote_key"]);
    ASSERT_TRUE(keyBytes && keyBytes->size() == 32);
    relay::Key key{};
    std::copy(keyBytes->begin(), keyBytes->end(), key.begin());
    const std::string room = values["remote_room"];
    const std::vector<json::Value> polls = first.polls();
    ASSERT_FALSE(polls.empty()) << made.err;
    const json::Value* state = polls.front().find("state");
    ASSERT_NE(state, nullptr);
    const std::optional<std::string> opened = openBox(key, room + "|state", state->text);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(json::parse(*opened).has_value()) << *opened;

    // The restart: the same identity, and a phone's request in the relay's first answer.
    const std::string http = std::string("GET /api/state?k=") + kToken + " HTTP/1.1\r\nHost: relay\r\n\r\n";
    const std::string box = relay::seal(key, room + "|req|r1", http, relay::randomNonce());
    RecordingRelay second("{\"phones\":1,\"requests\":[{\"id\":\"r1\",\"data\":\"" + relay::base64url(box) + "\"}]}");
    program.environment["VELMORIA_RELAY_URL"] = second.url();
    const test::Outcome again = program.run(arguments);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(savedSettings(program)["remote_key"], values["remote_key"]);
    std::optional<std::string> answer;
    for (const json::Value& poll : second.polls()) {
        const json::Value* replies = poll.find("replies");
        if (replies == nullptr) continue;
        for (const json::Value& reply : replies->items) {
            if (reply.stringOr("id", "") == "r1") answer = openBox(key, room + "|rep|r1", reply.stringOr("data", ""));
        }
    }
    ASSERT_TRUE(answer.has_value()) << again.err;
    EXPECT_EQ(answer->rfind("200 application/json\n{", 0), 0u) << *answer;
}

}  // namespace
}  // namespace velm
