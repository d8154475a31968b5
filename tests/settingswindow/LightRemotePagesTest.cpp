// The room-light and remote-control pages in the interface harness, input through the GUI's queue:
// WLED detection against a stand-in controller on 127.0.0.2:80 (the device's fixed port), the address
// that a detection stores, the remote's link, its copy button and QR code, and the pure rules behind
// the pages' lines.
#include <gtest/gtest.h>

#include "RemoteFixture.h"
#include "UiHarness.h"
#include "WindowProbe.h"
#include "core/I18n.h"
#include "light/RoomLight.h"
#include "settingswindow/Pages.h"
#include "support/LoopbackServer.h"

#include <chrono>
#include <string>
#include <thread>

namespace velm {
namespace {

constexpr int kLightPage = 5;
constexpr int kRemotePage = 6;

class LightRemotePageTest : public ::testing::Test {
protected:
    void open(int page) {
        ASSERT_TRUE(harness.open(1280, 720)) << harness.error;
        i18n::setGerman(true);
        harness.ui->settingsOpen = true;
        harness.ui->settingsPage = page;
        harness.frame();
        harness.frame();
    }

    ImGuiWindow* page() { return test::windowStartingWith("##settings/##page"); }

    // Scans the page row by row at the given x offsets until the item is hovered; its point or (-1, -1).
    ImVec2 locate(const char* label, std::initializer_list<float> xs) {
        ImGuiWindow* window = page();
        if (window == nullptr) return {-1, -1};
        const ImGuiID id = window->GetID(label);
        for (float y = window->Pos.y + 2; y < window->Pos.y + window->Size.y; y += 5) {
            for (float dx : xs) {
                harness.mouseTo(window->Pos.x + dx, y);
                harness.frame();
                if (GImGui->HoveredId == id) return {window->Pos.x + dx, y};
            }
        }
        return {-1, -1};
    }

    void type(const std::string& text) {
        for (unsigned char c : text) harness.character(c);
        harness.frame();
    }

    test::UiHarness harness;
};

// A stand-in WLED controller whose info answer comes slowly, so the field can be edited meanwhile.
class SlowWled {
public:
    explicit SlowWled(std::string body) : body_(std::move(body)) {}
    bool listening() const { return server_.port() == 80; }

private:
    test::Reply reply(const test::ReceivedRequest& request) {
        if (request.path != "/json/info" || body_.empty()) return test::answer(404, "text/plain", "not found");
        const std::string whole = test::httpResponse(200, "application/json", body_);
        test::Reply slow;
        slow.pieces = {whole.substr(0, 20), whole.substr(20)};
        slow.pauseMs = 400;
        return slow;
    }
    std::string body_;
    test::LoopbackServer server_{[this](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.2", 80};
};

TEST_F(LightRemotePageTest, WledDetectionStoresTheAddressItAsked) {
    struct Case {
        const char* body;  // empty: not a WLED (404)
        bool found;
        int leds;
        const char* status;
    };
    const Case cases[] = {
        {R"({"leds":{"count":150},"name":"Regal %s ##x","ver":"0.15.0"})", true, 150, "WLED „Regal %s ##x“ gefunden: 150 LEDs"},
        {R"({"leds":{"count":2000000000},"name":"Wand"})", true, 4096, "WLED „Wand“ gefunden: 4096 LEDs"},
        {"", false, 0, "Unter dieser Adresse antwortet kein WLED."},
    };
    open(kLightPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        SlowWled wled(c.body);
        ASSERT_TRUE(wled.listening()) << "127.0.0.2:80 is taken";
        RoomLight light;
        settingswindow::lightPageState() = {};
        harness.settings = Settings{};
        harness.context.roomLight = &light;
        harness.frame();

        const ImVec2 field = locate("##wledhost", {150, 180, 220});
        ASSERT_GE(field.x, 0) << "address field not found";
        harness.click(field.x, field.y);
        type("127.0.0.2");
        const ImVec2 connect = locate("Verbinden##wled", {300, 330, 360, 390});
        ASSERT_GE(connect.x, 0) << "connect button not found";
        harness.click(connect.x, connect.y);
        EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Suche …");
        // Typed while the detection runs: it must not become the stored address.
        harness.click(field.x, field.y);
        harness.tap(ImGuiKey_End);
        type("9");
        for (int i = 0; i < 300 && light.wledDetecting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            harness.frame();
        }
        harness.frame();
        EXPECT_STREQ(settingswindow::lightPageState().wledHostInput.data(), "127.0.0.29");
        EXPECT_EQ(settingswindow::lightPageState().lightStatus, c.status);
        EXPECT_EQ(harness.settings.wled_host, c.found ? "127.0.0.2" : "");
        EXPECT_EQ(harness.settings.wled_leds, c.leds);
        EXPECT_EQ(harness.settings.light_wled, c.found);
        // Leave the field, so the next case starts from an empty buffer.
        harness.click(page()->Pos.x + 5, page()->Pos.y + page()->Size.y - 5);
        harness.context.roomLight = nullptr;
        harness.frame();
    }
}

// A stand-in Hue bridge that pairs slowly and lists no lamps.
class SlowBridge {
public:
    bool listening() const { return server_.port() == 80; }

private:
    static test::Reply reply(const test::ReceivedRequest& request) {
        if (request.method == "POST" && request.path == "/api") {
            const std::string whole = test::httpResponse(200, "application/json", R"([{"success":{"username":"user1"}}])");
            test::Reply slow;
            slow.pieces = {whole.substr(0, 20), whole.substr(20)};
            slow.pauseMs = 400;
            return slow;
        }
        if (request.path == "/api/user1/lights") return test::answer(200, "application/json", "{}");
        return test::answer(404, "text/plain", "not found");
    }
    test::LoopbackServer server_{[](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.3", 80};
};

TEST_F(LightRemotePageTest, PairingStoresItsBridgeAndAnEmptyLampListSaysSo) {
    SlowBridge bridge;
    ASSERT_TRUE(bridge.listening()) << "127.0.0.3:80 is taken";
    RoomLight light;
    settingswindow::lightPageState() = {};
    open(kLightPage);
    harness.context.roomLight = &light;
    harness.frame();
    const ImVec2 field = locate("##huebridge", {150, 180, 220});
    ASSERT_GE(field.x, 0) << "bridge field not found";
    harness.click(field.x, field.y);
    type("127.0.0.3");
    const ImVec2 pair = locate("Koppeln", {360, 380, 400, 420, 440});
    ASSERT_GE(pair.x, 0) << "pair button not found";
    harness.click(pair.x, pair.y);
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Kopple …");
    harness.click(field.x, field.y);
    harness.tap(ImGuiKey_End);
    type("9");
    for (int i = 0; i < 500 && settingswindow::lightPageState().lightStatus != "Keine Lampen gefunden."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness.frame();
    }
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Keine Lampen gefunden.");
    EXPECT_STREQ(settingswindow::lightPageState().hueBridgeInput.data(), "127.0.0.39");
    EXPECT_EQ(harness.settings.hue_bridge, "127.0.0.3");  // the bridge that issued the user
    EXPECT_EQ(harness.settings.hue_user, "user1");
    harness.click(page()->Pos.x + 5, page()->Pos.y + page()->Size.y - 5);
    harness.context.roomLight = nullptr;
    harness.frame();
}

TEST(LightPageRules, EffectRowsAndAddresses) {
    EXPECT_EQ(settingswindow::stripEffectRow(8), 0);   // "Auto"
    EXPECT_EQ(settingswindow::stripEffectRow(12), 0);  // unknown: "Auto"
    EXPECT_EQ(settingswindow::stripEffectRow(-1), 0);
    EXPECT_EQ(settingswindow::stripEffectRow(0), 1);
    EXPECT_EQ(settingswindow::stripEffectRow(7), 8);
    EXPECT_TRUE(settingswindow::plainAddress("192.168.178.50"));
    EXPECT_FALSE(settingswindow::plainAddress(""));
    EXPECT_FALSE(settingswindow::plainAddress("192.168.1.2 x"));
    EXPECT_FALSE(settingswindow::plainAddress("host\n"));
}

TEST_F(LightRemotePageTest, RelayLinkIsCutOnScreenAndCopiedWhole) {
    const std::string link = "http://127.0.0.1:9/relay/#room=r1&t=secret&k=key";
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.context.relayLink = link;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().text, link);
    EXPECT_GT(settingswindow::remotePageQr().size, 0);
    const int encodings = settingswindow::remotePageQr().encodings;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().encodings, encodings);  // same link, no new code

    const ImVec2 copy = locate("Adresse kopieren", {230, 260, 290, 330});
    ASSERT_GE(copy.x, 0) << "copy button not found";
    harness.click(copy.x, copy.y);
    harness.frame();
    const char* clipboard = ImGui::GetClipboardText();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_EQ(std::string(clipboard), link);

    EXPECT_EQ(settingswindow::shownLink(link, true), "http://127.0.0.1:9/relay/#…");
    EXPECT_EQ(settingswindow::shownLink(link, false), link);
    EXPECT_EQ(settingswindow::shownLink("http://127.0.0.1:9/relay/", true), "http://127.0.0.1:9/relay/");
}

TEST_F(LightRemotePageTest, NoLinkWithoutRelayOrServer) {
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().size, 0);
    EXPECT_LT(locate("Adresse kopieren", {230, 290}).x, 0);
}

TEST_F(LightRemotePageTest, PortTakenLeavesNoLinkOrCode) {
    const auto base = static_cast<std::uint16_t>(test::testPortBase() + 5);
    test::PortBlocker blocker(base, 10);  // every port the server may try
    ASSERT_EQ(blocker.held(), 10u);
    RemoteControl remote(nullptr, nullptr);
    remote.configure(true, false, base, "token", false, true, true, true);
    ASSERT_FALSE(remote.server.running.load());
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.context.remote = &remote;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().size, 0);
    EXPECT_LT(locate("Adresse kopieren", {230, 290}).x, 0);
    EXPECT_LT(locate("Neuen Schlüssel erzeugen", {230, 290}).x, 0);
    harness.context.remote = nullptr;
    harness.frame();
}

TEST(LightPageRules, LampChoiceFollowsTheBridgeOrder) {
    const std::vector<hue::HueLight> lamps{{"7", "Sofa ##a"}, {"3", "Fenster %d"}, {"9", "Flur"}};
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,7", "9", true), "7,3,9");
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,7", "7", false), "3");
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,12", "9", true), "3,9");  // 12 is no longer listed
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "", "3", true), "3");
}

TEST(RemotePageRules, QrSideWishLimitAndHints) {
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(1000, 1), 200);
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(1000, 2), 400);
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(301, 1), 135);  // 45 % of the row, whole pixels
    EXPECT_EQ(settingswindow::wishLimitIndex(5), 4);
    EXPECT_EQ(settingswindow::wishLimitIndex(4), -1);
    EXPECT_EQ(settingswindow::wishLimitLabel(4), "4");  // what the server enforces, not "any number"
    EXPECT_EQ(settingswindow::wishLimitLabel(0), "Beliebig viele");
    EXPECT_STREQ(settingswindow::serverHintText(false, false), "Der Webserver ließ sich nicht starten (Port belegt?).");
    EXPECT_STREQ(settingswindow::serverHintText(true, false),
                 "Kein lokales Netz gefunden – ist der PC mit dem WLAN oder LAN verbunden?");
}

}  // namespace
}  // namespace velm
