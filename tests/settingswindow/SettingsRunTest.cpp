// The program opens the settings window on the page "--settings" names: runs on the test display at
// 1280 x 720 in German and English, each page's picture checked where the window, the selected
// sidebar row and the page's text must be. The room-light and remote pages read their devices and the
// remote from the settings file, against stand-in devices and relay on loopback addresses. The
// pictures stay in the build folder (settings-pictures) for a person to look at.
#include <gtest/gtest.h>

#include "UiHarness.h"
#include "app/ProgramRunner.h"
#include "core/I18n.h"
#include "core/LocalAddresses.h"
#include "light/RoomLight.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "render/Image.h"
#include "ui/Theme.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

struct Page {
    const char* name;
    int rowCentreY;  // of its sidebar row in the centred window at scale 1
};

// The program's screenshot, decoded; an empty image when the run or the picture failed.
DecodedImage runAndShoot(const test::ProgramRunner& program, const std::string& name,
                         std::vector<std::string> arguments) {
    const fs::path shot = fs::path(velm::test::binaryDir()) / "settings-pictures" / ("run-" + name + ".png");
    fs::create_directories(shot.parent_path());
    fs::remove(shot);
    for (const char* argument : {"--demo", "--size", "1280x720", "--frames", "30", "--screenshot"}) {
        arguments.push_back(argument);
    }
    arguments.push_back(shot.string());
    const test::Outcome outcome = program.run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string bytes = test::readFile(shot);
    return decodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::uint8_t channel(const DecodedImage& image, int x, int y, int c) {
    return image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x) * 4 + c];
}

// The centred window with the page's sidebar row selected (its bar in the second accent colour at the
// window's left edge) and drawn text and controls in the page area.
void expectWindowOnPage(const DecodedImage& image, int rowCentreY) {
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    double sumY = 0;
    int count = 0;
    for (int y = 90; y < 680; ++y) {
        const bool accent = std::abs(channel(image, 229, y, 0) - 167) < 30 &&
                            std::abs(channel(image, 229, y, 1) - 123) < 30 && channel(image, 229, y, 2) > 220;
        if (accent) {
            sumY += y;
            ++count;
        }
    }
    ASSERT_GT(count, 5) << "no selected row";
    EXPECT_NEAR(sumY / count, rowCentreY, 6.0);

    int bright = 0;
    for (int y = 110; y < 660; y += 2) {
        for (int x = 380; x < 1040; x += 2) {
            bright += channel(image, x, y, 0) + channel(image, x, y, 1) + channel(image, x, y, 2) > 450 ? 1 : 0;
        }
    }
    EXPECT_GT(bright, 100);
}

// The white plate of a QR code in the page area: rows holding a white run of at least 60 pixels (its
// quiet zone; text never runs that long) between fromX and toX. Empty (side 0) when there is none.
struct Plate {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

Plate whitePlate(const DecodedImage& image, int fromX = 380, int toX = 1060) {
    Plate plate;
    int last = -1;
    for (int y = 100; y < image.height - 50; ++y) {
        int run = 0;
        int longest = 0;
        int longestLeft = 0;
        for (int x = fromX; x < toX; ++x) {
            const bool white = channel(image, x, y, 0) > 235 && channel(image, x, y, 1) > 235 &&
                               channel(image, x, y, 2) > 235;
            run = white ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                longestLeft = x - run + 1;
            }
        }
        if (longest < 60) continue;
        if (last < 0) plate.top = y;
        last = y;
        if (longest > plate.width) {
            plate.width = longest;
            plate.left = longestLeft;
        }
    }
    if (last >= 0) plate.height = last - plate.top + 1;
    return plate;
}

class SettingsRunTest : public ::testing::TestWithParam<std::tuple<Page, const char*>> {};

TEST_P(SettingsRunTest, OpensOnThePage) {
    const auto [page, language] = GetParam();
    test::TempDir temp;
    test::ProgramRunner program{temp.path()};
    program.environment["PULSE_SERVER"] = "unix:" + (temp.path() / "no-pulse").string();
    const DecodedImage image = runAndShoot(program, std::string(page.name) + "-" + language,
                                           {"--fresh", "--lang", language, "--settings", page.name});
    expectWindowOnPage(image, page.rowCentreY);
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"look", 117}, Page{"system", 349},
                                                              Page{"info", 613}, Page{"coffee", 646}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(OverlaysAndAudio, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"overlays", 150}, Page{"audio", 216}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(SoundAndExtras, SettingsRunTest,
                         ::testing::Combine(::testing::Values(Page{"playback", 183}, Page{"extras", 250}),
                                            ::testing::Values("de", "en")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });

// --- Room lights and the phone remote, read from the settings file ---------------------------------

constexpr int kLightRowY = 283;
constexpr int kRemoteRowY = 316;
constexpr const char* kStrip = "127.0.0.8";   // a stand-in WLED controller on its fixed port 80
constexpr const char* kBridge = "127.0.0.9";  // a stand-in Hue bridge, also on port 80
constexpr const char* kHueUser = "velmoriatest0123456789";

// A program whose settings file (in its private home) holds these lines; no "--fresh", which would
// leave the file unread.
void writeSettings(const test::ProgramRunner& program, const std::vector<std::string>& lines) {
    fs::create_directories(program.configDir());
    std::ofstream file(program.configDir() / "settings.ini");
    file << "show_splash=false\n";
    for (const std::string& line : lines) file << line << "\n";
}

// A TCP port nobody listens on right now (the system's choice on the loopback address).
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// A WLED controller with an audio module and four sound-reactive effects: enough for every mode of the
// page (own effects, ambilight, the controller's own effects with their list).
test::Reply wledAnswer(const test::ReceivedRequest& request) {
    const std::string route = request.method + " " + request.path;
    const auto json = [](const char* body) { return test::answer(200, "application/json", body); };
    if (route == "GET /json/info") return json(R"({"name":"Regal","ver":"0.15.0","leds":{"count":60}})");
    if (route == "GET /json/cfg") return json(R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})");
    if (route == "GET /json/eff") return json(R"(["Solid","Blink","Gravimeter","Juggles","Freqwave","DJ Light"])");
    if (route == "GET /json/fxdata") return json(R"(["","","!;!;!;1v","!;!;!;1v","!;!;!;1f","!;!;!;1f"])");
    if (request.method == "POST") return json(R"({"success":true})");
    return test::answer(404, "text/plain", "not found");
}

test::Reply bridgeAnswer(const test::ReceivedRequest& request) {
    if (request.method == "PUT") return test::answer(200, "application/json", R"([{"success":{}}])");
    return test::answer(404, "text/plain", "not found");
}

struct LightCase {
    const char* language;
    int wledMode;   // 0 own effects, 1 ambilight, 2 the controller's own effects
    int wledShape;  // ambilight: 0 top line, 2 frame
    int lightColors;
};

class SettingsLightRunTest : public ::testing::TestWithParam<LightCase> {};

// The page with a strip that was detected earlier and a paired bridge: the WLED options of the mode,
// the bridge's row with "Lampen laden" (the lamp list is not kept over a restart). The program talks
// to the stand-ins meanwhile: the strip is asked, the chosen lamps are lit.
TEST_P(SettingsLightRunTest, ShowsTheStripAndTheBridgeFromTheSettings) {
    const LightCase light = GetParam();
    test::LoopbackServer strip(wledAnswer, kStrip, 80);
    ASSERT_EQ(strip.port(), 80) << kStrip << ":80 is taken";
    test::LoopbackServer bridge(bridgeAnswer, kBridge, 80);
    ASSERT_EQ(bridge.port(), 80) << kBridge << ":80 is taken";
    test::TempDir temp;
    test::ProgramRunner program{temp.path()};
    program.environment["PULSE_SERVER"] = "unix:" + (temp.path() / "no-pulse").string();
    writeSettings(program, {"light_wled=true", std::string("wled_host=") + kStrip, "wled_leds=60",
                            "wled_mode=" + std::to_string(light.wledMode),
                            "wled_shape=" + std::to_string(light.wledShape),
                            "light_colors=" + std::to_string(light.lightColors), "light_hue=true",
                            std::string("hue_bridge=") + kBridge, std::string("hue_user=") + kHueUser,
                            "hue_lights=1,3"});
    const std::string name = std::string("light-mode") + std::to_string(light.wledMode) + "-" + light.language;
    const DecodedImage image = runAndShoot(program, name, {"--lang", light.language, "--settings", "light"});
    expectWindowOnPage(image, kLightRowY);
    EXPECT_FALSE(strip.requests().empty()) << "the program never asked the strip";
    // The chosen lamps, and only they, get their colours from the bridge.
    std::set<std::string> lamps;
    for (const test::ReceivedRequest& request : bridge.requests()) lamps.insert(request.method + " " + request.path);
    const std::string user = std::string("/api/") + kHueUser;
    EXPECT_EQ(lamps, (std::set<std::string>{"PUT " + user + "/lights/1/state", "PUT " + user + "/lights/3/state"}));
}

INSTANTIATE_TEST_SUITE_P(Light, SettingsLightRunTest,
                         ::testing::Values(LightCase{"de", 0, 0, 0}, LightCase{"en", 0, 0, 0},
                                           LightCase{"de", 1, 2, 2}, LightCase{"en", 1, 2, 2},
                                           LightCase{"de", 2, 0, 1}, LightCase{"en", 2, 0, 1}),
                         [](const auto& info) {
                             return std::string("mode") + std::to_string(info.param.wledMode) + "_" +
                                    info.param.language;
                         });

struct RemoteCase {
    const char* language;
    bool relay;  // the internet relay on (a stand-in on 127.0.0.1 that reports two phones)
};

class SettingsRemoteRunTest : public ::testing::TestWithParam<RemoteCase> {};

// The remote switched on at a free port. With the relay the page shows the relay's link and its QR
// code; without it the LAN address and its code where the machine has a private address, else the
// no-network hint. The party rules show a stored wish limit outside the list as its number.
TEST_P(SettingsRemoteRunTest, ShowsTheLinkItsCodeAndTheRules) {
    const RemoteCase remote = GetParam();
    test::LoopbackServer relay([](const test::ReceivedRequest&) {
        return test::answer(200, "application/json", R"({"phones":2,"requests":[]})");
    });
    test::TempDir temp;
    test::ProgramRunner program{temp.path()};
    program.environment["PULSE_SERVER"] = "unix:" + (temp.path() / "no-pulse").string();
    program.environment["VELMORIA_RELAY_URL"] = relay.url("/relay.php");
    const std::uint16_t port = freePort();
    ASSERT_NE(port, 0);
    std::vector<std::string> lines{"remote_enabled=true", "remote_port=" + std::to_string(port),
                                   "remote_token=phonetoken23456789abcd", "remote_party=true",
                                   "remote_karaoke_only=true", "remote_wish_limit=4"};
    if (remote.relay) {
        lines.insert(lines.end(), {"remote_internet=true", "remote_qr_overlay=true", "remote_party_card=false"});
    }
    writeSettings(program, lines);
    const std::string name = std::string("remote-") + (remote.relay ? "relay-" : "lan-") + remote.language;
    const DecodedImage image = runAndShoot(program, name, {"--lang", remote.language, "--settings", "remote"});
    expectWindowOnPage(image, kRemoteRowY);

    const Plate plate = whitePlate(image);
    const bool link = remote.relay || !net::localIPv4Addresses().empty();
    if (!link) {
        EXPECT_EQ(plate.height, 0) << "a code without an address";
        return;
    }
    // A square plate at the page's left, at most 200 pixels at scale 1.
    EXPECT_GE(plate.height, 100);
    EXPECT_LE(plate.height, 200);
    EXPECT_NEAR(plate.width, plate.height, 3);
    EXPECT_LT(plate.left, 500);
    if (remote.relay) {
        EXPECT_FALSE(relay.requests().empty()) << "the relay was never asked";
    }
}

INSTANTIATE_TEST_SUITE_P(Remote, SettingsRemoteRunTest,
                         ::testing::Values(RemoteCase{"de", false}, RemoteCase{"en", false}, RemoteCase{"de", true},
                                           RemoteCase{"en", true}),
                         [](const auto& info) {
                             return std::string(info.param.relay ? "relay_" : "lan_") + info.param.language;
                         });

// The program runs at scale 1 on this platform (the shell passes the interface no content scale), so
// the two pages at double scale come from the interface harness: the same window and pages over the
// renderer's picture, with a room light whose strip was found and a relay link for the code.
TEST(SettingsPagesAtDoubleScale, LightAndRemoteFillTheDisplay) {
    test::UiHarness harness;
    for (const bool german : {true, false}) {
        ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
        ASSERT_TRUE(harness.showPicture()) << harness.error;
        i18n::setGerman(german);
        harness.ui->scale = 2.0f;
        ui::applyTheme(2.0f);
        RoomLight light;
        RemoteControl remote(nullptr, nullptr);
        RemoteRelay::Config relay;
        relay.url = RemoteRelay::defaultUrl();
        relay.room = "abcdefghjkmnpqrs";
        relay.phoneToken = "tuvwxyz23456789abcdefghj";
        relay.key.fill(7);
        harness.context.roomLight = &light;
        harness.context.remote = &remote;
        harness.context.relayLink = RemoteRelay::link(relay);
        Settings& settings = harness.settings;
        settings.light_wled = true;
        settings.wled_host = kStrip;
        settings.wled_leds = 60;
        settings.light_hue = true;
        settings.hue_bridge = kBridge;
        settings.hue_user = kHueUser;
        settings.remote_enabled = true;
        settings.remote_internet = true;
        settings.remote_party = true;
        for (const int page : {5, 6}) {
            harness.ui->settingsOpen = true;
            harness.ui->settingsPage = page;
            for (int i = 0; i < 3; ++i) harness.frame();
            const fs::path png = fs::path(velm::test::binaryDir()) / "settings-pictures" /
                                 ("page" + std::to_string(page) + "-scale2-" + (german ? "de" : "en") + ".png");
            fs::create_directories(png.parent_path());
            EXPECT_TRUE(harness.writePng(png));
            DecodedImage image{1280, 720, harness.pixels()};
            // The harness reads the picture bottom row first.
            for (int y = 0; y < 360; ++y) {
                std::swap_ranges(image.pixels.begin() + y * 1280 * 4, image.pixels.begin() + (y + 1) * 1280 * 4,
                                 image.pixels.begin() + (719 - y) * 1280 * 4);
            }
            const Plate plate = whitePlate(image, 100, 1250);
            if (page == 5) {
                EXPECT_EQ(plate.height, 0) << "a white block on the light page";
                continue;
            }
            // The code at most 200 x scale, here 45 % of the narrower row; the page's bottom edge cuts
            // its lower part off until the page is scrolled.
            EXPECT_GE(plate.width, 250);
            EXPECT_LE(plate.width, 400);
            EXPECT_GT(plate.height, 60);
        }
    }
    i18n::setGerman(true);
}

}  // namespace
}  // namespace velm
