// The room-light and remote-control pages in the interface harness, input through the GUI's queue:
// WLED detection and native mode against a stand-in controller on 127.0.0.2:80 (the device's fixed
// port), pairing and lamps against a stand-in bridge on 127.0.0.3:80, the buttons a running task
// leaves inert, the remote's link, copy button and QR code, the relay's states against a stand-in
// relay service, the phone count and a new key against the real hub, and the pure rules behind the
// pages' lines.
#include <gtest/gtest.h>

#include "DrawnText.h"
#include "RemoteFixture.h"
#include "UiHarness.h"
#include "WindowProbe.h"
#include "core/I18n.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "light/RoomLight.h"
#include "remote/RemoteRelay.h"
#include "settingswindow/Pages.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "ui/Theme.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velm {
namespace {

// Both numbers are written to ui->settingsPage, so they must match the positions under which the
// settings window draws these two pages.
constexpr int kLightPage = 5;
constexpr int kRemotePage = 6;

class LightRemotePageTest : public ::testing::Test {
protected:
    // The function is void because ASSERT_TRUE needs to return from it. A taller height also
    // stretches the settings window, because locate() can only hit items inside the visible part
    // of the page.
    void open(int page, int width = 1280, int height = 720) {
        ASSERT_TRUE(harness.open(width, height)) << harness.error;
        // The language is set before the first frame. Button labels double as item IDs, so
        // locate("Koppeln") can only match while the page is drawn in German.
        i18n::setGerman(true);
        harness.ui->settingsOpen = true;
        harness.ui->settingsPage = page;
        // This first frame creates the settings window. SetWindowSize finds a window by name and
        // does nothing while no such window exists.
        harness.frame();
        if (height > 720) {
            // A taller window than the default, so that long pages need no scrolling.
            ImGui::SetWindowSize("##settings", ImVec2(860, static_cast<float>(height) - 24));
        }
        // Two further frames let a changed window size reach the page's child window, so that
        // positions read by a test are settled ones.
        harness.frame();
        harness.frame();
    }

    // ImGui names a child window after its parent, its own label and a hash, so the page can only
    // be looked up by the beginning of its name.
    ImGuiWindow* page() { return test::windowStartingWith("##settings/##page"); }

    // Scans the page row by row at the given x offsets until the item is hovered; its point or (-1, -1).
    ImVec2 locate(const char* label, std::initializer_list<float> xs) {
        ImGuiWindow* window = page();
        if (window == nullptr) return {-1, -1};
        // Outside a frame, GetID hashes the label with the window's own ID. This finds items
        // submitted directly on the page, while an item drawn under a pushed ID needs the overload
        // below with the ID worked out by the caller.
        return locate(window->GetID(label), xs);
    }
    // Each probe moves the mouse and draws a whole frame, since ImGui only settles the hovered
    // item while drawing. Page logic therefore keeps running during a scan, and background results
    // may arrive in the middle of it. The point returned lies near the item's upper edge, where
    // the first row of probes meets it.
    ImVec2 locate(ImGuiID id, std::initializer_list<float> xs) {
        ImGuiWindow* window = page();
        if (window == nullptr) return {-1, -1};
        // Rows are 5 pixels apart, so an item must be taller than that to be found reliably. The
        // offsets in xs have to fall into the item's column.
        for (float y = window->Pos.y + 2; y < window->Pos.y + window->Size.y; y += 5) {
            for (float dx : xs) {
                harness.mouseTo(window->Pos.x + dx, y);
                harness.frame();
                if (GImGui->HoveredId == id) return {window->Pos.x + dx, y};
            }
        }
        return {-1, -1};
    }

    // Each byte is sent as one character, so the text has to be ASCII. The unsigned type keeps
    // bytes above 127 from turning negative.
    void type(const std::string& text) {
        for (unsigned char c : text) harness.character(c);
        harness.frame();
    }

    // Opens the light page on the room light, types the stand-in bridge's address and asks to pair;
    // the bridge field's place, or x < 0 when the field or the button was not found.
    ImVec2 pairWithTheStandInBridge(RoomLight& light) {
        // The page state outlives a single test, so it is emptied before open() draws the page for
        // the first time. Otherwise an address or a status from an earlier test would show up
        // here.
        settingswindow::lightPageState() = {};
        open(kLightPage);
        harness.context.roomLight = &light;
        harness.frame();
        const ImVec2 field = locate("##huebridge", {150, 180, 220});
        if (field.x < 0) return field;
        // The click gives the field the keyboard; the typed characters would go nowhere without
        // it.
        harness.click(field.x, field.y);
        type("127.0.0.3");
        const ImVec2 pair = locate("Koppeln", {360, 380, 400, 420, 440});
        if (pair.x < 0) return pair;
        harness.click(pair.x, pair.y);
        return field;
    }
    // Leaves the page's fields and lets go of the room light.
    void leaveThePage() {
        // The click on the empty lower left corner takes the keyboard from the field. The pointer
        // is then cleared because the RoomLight is a local of the test body and is destroyed
        // before the fixture's harness, which must not draw with it afterwards.
        harness.click(page()->Pos.x + 5, page()->Pos.y + page()->Size.y - 5);
        harness.context.roomLight = nullptr;
        harness.frame();
    }

    // Whether the item under the point is the one with this label and drawn disabled (the GUI still
    // reports a disabled item under the mouse, but it takes no click).
    bool disabledAt(ImVec2 at, const char* label) {
        harness.mouseTo(at.x, at.y);
        harness.frame();
        // The ID is compared as well as the flag, so a layout that has shifted gives false instead
        // of reporting the state of whatever item now lies under the point.
        return GImGui->HoveredId == page()->GetID(label) && GImGui->HoveredIdIsDisabled;
    }
    bool hoverableAt(ImVec2 at, const char* label) {
        harness.mouseTo(at.x, at.y);
        harness.frame();
        return GImGui->HoveredId == page()->GetID(label) && !GImGui->HoveredIdIsDisabled;
    }

    // Clicks into a text or number field, replaces what it holds and confirms with Enter.
    void typeInto(ImVec2 field, const std::string& text) {
        harness.click(field.x, field.y);
        // Ctrl+A selects the present content, so the first typed character replaces it. Without it
        // the new digits would be inserted into the old number.
        harness.tap(ImGuiKey_A, {ImGuiMod_Ctrl});
        type(text);
        harness.tap(ImGuiKey_Enter);
    }

    // Opens the combo at the point and chooses its item `index`.
    void choose(ImVec2 combo, int index) {
        harness.click(combo.x, combo.y);
        // The extra frame has the list drawn, so that pick() can find its window.
        harness.frame();
        pick(index);
    }
    // Chooses item `index` of the open combo list.
    void pick(int index) {
        // ImGui gives its combo popups names that begin with ##Combo_, whatever the combo itself
        // is called.
        const ImGuiWindow* popup = test::windowStartingWith("##Combo_");
        ASSERT_NE(popup, nullptr) << "no list open";
        // A list row is one line of text plus the vertical item spacing. Index 2 is clicked 2.5
        // such lines below the top padding, which is the middle of the third row. This holds only
        // while the list is not scrolled.
        const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
        harness.click(popup->Pos.x + 30, popup->Pos.y + popup->WindowPadding.y + (index + 0.5f) * line);
        harness.frame();
    }

    // Clicks on an empty spot of the page, so that no field keeps the keyboard.
    void leaveFields() { harness.click(page()->Pos.x + 5, page()->Pos.y + page()->Size.y - 5); }

    // The application's room-light step after the interface has drawn.
    void lightStep(RoomLight& light) {
        // The order matters: the light gets the current settings first, a LED count it reports is
        // then stored, and update() runs last. A count taken here reaches the light through
        // configure() in the next step.
        light.configure(harness.settings);
        if (const std::optional<int> count = light.takeLedCount()) harness.settings.wled_leds = *count;
        RoomLight::Input input;
        input.audio = &harness.audio;
        input.dt = 1.0f / 60.0f;
        // The assignment advances the fixture's clock and passes on the new value, so the first
        // step sees 1/60 and the second 2/60.
        input.time = lightTime += input.dt;
        light.update(input);
    }

    // Kept in the fixture rather than in lightStep(), so time goes on rising from step to step,
    // also when a test loops over several room lights.
    float lightTime = 0;

    test::UiHarness harness;
};

// A stand-in WLED controller whose info answer comes slowly, so the field can be edited meanwhile.
class SlowWled {
public:
    explicit SlowWled(std::string body, int pauseMs = 400) : body_(std::move(body)), pauseMs_(pauseMs) {}
    int infoRequests() const {
        int count = 0;
        // The comparison adds 1 for a matching path and 0 for another, so requests for other paths
        // do not count.
        for (const test::ReceivedRequest& request : server_.requests()) count += request.path == "/json/info";
        return count;
    }
    bool listening() const { return server_.port() == 80; }

private:
    test::Reply reply(const test::ReceivedRequest& request) {
        // An empty body makes the controller answer 404 even for its info path, which is how a
        // case describes a device that is no WLED.
        if (request.path != "/json/info" || body_.empty()) return test::answer(404, "text/plain", "not found");
        const std::string whole = test::httpResponse(200, "application/json", body_);
        test::Reply slow;
        // The cut after 20 bytes lies within the response head. The client has then received the
        // start of an answer and has to wait out the pause for the rest, which keeps the detection
        // running.
        slow.pieces = {whole.substr(0, 20), whole.substr(20)};
        slow.pauseMs = pauseMs_;
        return slow;
    }
    // Both values are declared before the server. Members are initialised in this order, and the
    // server's thread may call reply() as soon as server_ exists; on destruction the server goes
    // first for the same reason.
    std::string body_;
    int pauseMs_;
    test::LoopbackServer server_{[this](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.2", 80};
};

// The detection runs in the background while the page goes on taking input. The test changes the
// field between request and answer, then checks that the field keeps the edited text while the
// settings receive the address that was really asked.
TEST_F(LightRemotePageTest, WledDetectionStoresTheAddressItAsked) {
    struct Case {
        std::string body;  // empty: not a WLED (404)
        bool found;
        int leds;
        std::string status;
    };
    // A long name: the line is cut to 159 bytes at a character boundary ("WLED „" takes 8 of them,
    // so 75 whole "ä" of the name's 100 fit).
    std::string longName;
    // Each "ä" takes two bytes in UTF-8. Prefix and 75 of them make 8 + 150 = 158 bytes; a 76th
    // would need 160 and does not fit into 159, so one byte stays unused rather than half a
    // character being written.
    std::string cutName;
    for (int i = 0; i < 100; ++i) longName += "ä";
    for (int i = 0; i < 75; ++i) cutName += "ä";
    // The first name carries %s and ##, which would be altered if it were used as a format string
    // or as an ImGui label. The second case reports 2000000000 LEDs and expects the count to be
    // capped at 4096. The last one expects nothing to be stored.
    const Case cases[] = {
        {R"({"leds":{"count":150},"name":"Regal %s ##x","ver":"0.15.0"})", true, 150, "WLED „Regal %s ##x“ gefunden: 150 LEDs"},
        {R"({"leds":{"count":2000000000},"name":"Wand"})", true, 4096, "WLED „Wand“ gefunden: 4096 LEDs"},
        {R"({"leds":{"count":30},"name":")" + longName + R"("})", true, 30, "WLED „" + cutName},
        {"", false, 0, "Unter dieser Adresse antwortet kein WLED."},
    };
    open(kLightPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The server is declared before the light and so is destroyed after it. It has to be
        // rebuilt per case, and the port must be free again by then.
        SlowWled wled(c.body);
        ASSERT_TRUE(wled.listening()) << "127.0.0.2:80 is taken";
        RoomLight light;
        settingswindow::lightPageState() = {};
        // Default settings for each case, so that an address or LED count stored by the previous
        // one cannot pass for a result of this one. The 404 case relies on this with its empty
        // address and count of 0.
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
        // The status changes with the click itself, long before the answer arrives.
        EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Suche …");
        // Typed while the detection runs: it must not become the stored address.
        harness.click(field.x, field.y);
        harness.tap(ImGuiKey_End);
        type("9");
        // Up to 300 rounds of 10 ms bound the wait at a little over three seconds. Frames are
        // drawn meanwhile so that the page can take over the result.
        for (int i = 0; i < 300 && light.wledDetecting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            harness.frame();
        }
        // The recorder is in place before the next frame is drawn, so that frame's text holds the
        // final status.
        test::DrawnText drawn;
        harness.frame();
        EXPECT_STREQ(settingswindow::lightPageState().wledHostInput.data(), "127.0.0.29");
        EXPECT_EQ(settingswindow::lightPageState().lightStatus, c.status);
        EXPECT_TRUE(drawn.shows(c.status)) << drawn.text();  // the device's name as it spells it
        EXPECT_EQ(harness.settings.wled_host, c.found ? "127.0.0.2" : "");
        EXPECT_EQ(harness.settings.wled_leds, c.leds);
        // A successful detection also switches the strip on; a failed one leaves it off.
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
            // The answer is split as in the controller above, so the pairing stays unfinished for
            // about 400 ms and the bridge field can be edited in between.
            slow.pieces = {whole.substr(0, 20), whole.substr(20)};
            slow.pauseMs = 400;
            return slow;
        }
        // The path contains the issued user name, so the lamp list is only reached when the page
        // uses the name it just received. The empty object stands for a bridge without lamps.
        if (request.path == "/api/user1/lights") return test::answer(200, "application/json", "{}");
        return test::answer(404, "text/plain", "not found");
    }
    test::LoopbackServer server_{[](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.3", 80};
};

// One click leads through two tasks, the pairing and then the lamp list. The bridge field is
// edited during the first, and the stored bridge must still be the one that was asked.
TEST_F(LightRemotePageTest, PairingStoresItsBridgeAndAnEmptyLampListSaysSo) {
    SlowBridge bridge;
    ASSERT_TRUE(bridge.listening()) << "127.0.0.3:80 is taken";
    RoomLight light;
    const ImVec2 field = pairWithTheStandInBridge(light);
    ASSERT_GE(field.x, 0) << "bridge field or pair button not found";
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Kopple …");
    harness.click(field.x, field.y);
    harness.tap(ImGuiKey_End);
    type("9");
    // The loop waits for the text of the second task and not for the end of the pairing, since the
    // status can pass through other values in between. It gives up after about five seconds.
    for (int i = 0; i < 500 && settingswindow::lightPageState().lightStatus != "Keine Lampen gefunden."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness.frame();
    }
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Keine Lampen gefunden.");
    EXPECT_STREQ(settingswindow::lightPageState().hueBridgeInput.data(), "127.0.0.39");
    EXPECT_EQ(harness.settings.hue_bridge, "127.0.0.3");  // the bridge that issued the user
    EXPECT_EQ(harness.settings.hue_user, "user1");
    leaveThePage();
}

TEST_F(LightRemotePageTest, AUserNameOfAnotherFormThanABridgesIsNeitherStoredNorCalledPaired) {
    // The name consists of plain letters only, so its length of 900000 is what sets it apart from
    // a usable one.
    const std::string hostile = R"([{"success":{"username":")" + std::string(900000, 'a') + R"("}}])";
    // The lambda refers to the string above instead of copying it, so the string has to outlive
    // the server and is declared first.
    test::LoopbackServer bridge{[&hostile](const test::ReceivedRequest& r) {
                                    return r.method == "POST" ? test::answer(200, "application/json", hostile)
                                                              : test::answer(404, "text/plain", "");
                                },
                                "127.0.0.3", 80};
    ASSERT_EQ(bridge.port(), 80) << "127.0.0.3:80 is taken";
    RoomLight light;
    ASSERT_GE(pairWithTheStandInBridge(light).x, 0) << "bridge field or pair button not found";
    // Any change of status ends the wait, whichever way the pairing went. The comparison below
    // then shows the actual text if it is not the expected one.
    for (int i = 0; i < 500 && settingswindow::lightPageState().lightStatus == "Kopple …"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness.frame();
    }
    EXPECT_EQ(settingswindow::lightPageState().lightStatus,
              "Die Bridge hat keinen gültigen Benutzernamen geliefert – nicht gekoppelt.");
    EXPECT_EQ(harness.settings.hue_user, "");
    // The bridge address is stored together with the user name or not at all; an address alone
    // would suggest a pairing that does not exist.
    EXPECT_EQ(harness.settings.hue_bridge, "");
    leaveThePage();
}

// A stand-in Hue bridge on 127.0.0.3:80 that pairs after a pause and lists the lamps it is given.
class LampBridge {
public:
    // A pause of 0 makes the pairing answer arrive without delay, for tests that have no need to
    // act while it runs.
    LampBridge(std::string lamps, int pairPauseMs) : lamps_(std::move(lamps)), pairPauseMs_(pairPauseMs) {}
    bool listening() const { return server_.port() == 80; }
    int asked(const std::string& method, const std::string& path) const {
        int count = 0;
        for (const test::ReceivedRequest& request : server_.requests()) {
            // Method and path both have to match, so a GET on /api would not be counted as a
            // pairing.
            count += request.method == method && request.path == path;
        }
        return count;
    }

private:
    test::Reply reply(const test::ReceivedRequest& request) {
        if (request.method == "POST" && request.path == "/api") {
            const std::string whole = test::httpResponse(200, "application/json", R"([{"success":{"username":"user1"}}])");
            test::Reply slow;
            slow.pieces = {whole.substr(0, 20), whole.substr(20)};
            slow.pauseMs = pairPauseMs_;
            return slow;
        }
        if (request.path == "/api/user1/lights") return test::answer(200, "application/json", lamps_);
        return test::answer(404, "text/plain", "not found");
    }
    // As in the controller class, the data comes before the server whose thread reads it.
    std::string lamps_;
    int pairPauseMs_;
    test::LoopbackServer server_{[this](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.3", 80};
};

// The page's buttons, found while they take the mouse.
struct LightButtons {
    // Each point is where locate() first met the button, with a negative x for one that was not
    // found. The points hold only as long as the rows above keep their height.
    ImVec2 connect, search, pair, lamps;
};

// The test runs one detection and one pairing, and during each clicks the buttons that would start
// another task. Request counts at both servers show whether a click got through, which the status
// line alone would not prove.
TEST_F(LightRemotePageTest, RunningTasksLeaveTheButtonsInert) {
    // The pauses of 1200 ms leave room for the mouse moves, frames and clicks that must happen
    // while the task is still running.
    SlowWled wled(R"({"leds":{"count":30},"name":"Regal"})", 1200);
    LampBridge bridge("{}", 1200);
    ASSERT_TRUE(wled.listening()) << "127.0.0.2:80 is taken";
    ASSERT_TRUE(bridge.listening()) << "127.0.0.3:80 is taken";
    RoomLight light;
    settingswindow::lightPageState() = {};
    open(kLightPage, 1280, 1024);
    harness.settings.wled_host = "127.0.0.2";
    harness.settings.hue_bridge = "127.0.0.3";
    harness.settings.hue_user = "user1";  // paired before: "Lampen laden" is offered
    harness.context.roomLight = &light;
    harness.frame();
    // The scan is repeated whenever the layout may have changed. It needs an idle page, because
    // "Lampen laden" is not drawn during a task and would come back as not found.
    const auto find = [&] {
        LightButtons found;
        found.connect = locate("Verbinden##wled", {300, 330, 360, 390});
        found.search = locate("Suchen##hue", {300, 330, 360, 390});
        found.pair = locate("Koppeln", {360, 380, 400, 420, 440});
        found.lamps = locate("Lampen laden", {20, 40, 60});
        return found;
    };
    // A running task: every button that starts one is drawn disabled, "Lampen laden" is gone, and a
    // click on "Verbinden" or "Koppeln" starts nothing.
    const auto expectInert = [&](const LightButtons& at, const char* status) {
        EXPECT_TRUE(disabledAt(at.connect, "Verbinden##wled"));
        EXPECT_TRUE(disabledAt(at.search, "Suchen##hue"));
        EXPECT_TRUE(disabledAt(at.pair, "Koppeln"));
        harness.mouseTo(at.lamps.x, at.lamps.y);
        harness.frame();
        // The old position of the button is probed. Some other item or none may lie there now, but
        // not this button.
        EXPECT_NE(GImGui->HoveredId, page()->GetID("Lampen laden"));
        // The running task's own request arrives on its thread: count from after it.
        for (int i = 0; i < 300 && (light.wledDetecting() ? wled.infoRequests() == 0 : bridge.asked("POST", "/api") == 0);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // These counts include the running task's own request, so the clicks that follow must
        // leave both exactly as they are.
        const int infos = wled.infoRequests();
        const int pairings = bridge.asked("POST", "/api");
        harness.click(at.connect.x, at.connect.y);
        harness.click(at.pair.x, at.pair.y);
        // Only clicks that landed while the task still ran say something: on a loaded machine the
        // task (bounded by the client's timeout) may end between the frames.
        if (!light.wledDetecting() && !light.hueBusy()) return;
        EXPECT_EQ(settingswindow::lightPageState().lightStatus, status);
        EXPECT_EQ(wled.infoRequests(), infos);
        EXPECT_EQ(bridge.asked("POST", "/api"), pairings);
    };
    // Until the status reads `done` and no task runs (a pairing is followed by the lamp list).
    const auto waitFor = [&](const std::string& done) {
        // Both conditions are needed: the text can be reached while a task is still finishing, and
        // between pairing and lamp list there may be a moment in which no task runs although the
        // final text is not there yet. The limit is about six seconds.
        for (int i = 0; i < 600 && (light.wledDetecting() || light.hueBusy() ||
                                    settingswindow::lightPageState().lightStatus != done);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            harness.frame();
        }
        harness.frame();
    };

    const auto allFound = [](const LightButtons& at) {
        return at.connect.x >= 0 && at.search.x >= 0 && at.pair.x >= 0 && at.lamps.x >= 0;
    };
    const LightButtons idle = find();
    ASSERT_TRUE(allFound(idle)) << idle.connect.x << " " << idle.search.x << " " << idle.pair.x << " " << idle.lamps.x;
    EXPECT_TRUE(hoverableAt(idle.connect, "Verbinden##wled"));
    EXPECT_TRUE(hoverableAt(idle.pair, "Koppeln"));

    harness.click(idle.connect.x, idle.connect.y);
    ASSERT_TRUE(light.wledDetecting());
    expectInert(idle, "Suche …");
    // The click on "Koppeln" inside expectInert() must not have started a pairing beside the
    // detection.
    EXPECT_FALSE(light.hueBusy());
    waitFor("WLED „Regal“ gefunden: 30 LEDs");
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "WLED „Regal“ gefunden: 30 LEDs");

    // The strip's options now stand between the rows: the Hue buttons have moved.
    const LightButtons detected = find();
    ASSERT_TRUE(allFound(detected));
    harness.click(detected.pair.x, detected.pair.y);
    ASSERT_TRUE(light.hueBusy());
    expectInert(detected, "Kopple …");
    // The same check the other way round: the click on "Verbinden" started no detection during the
    // pairing.
    EXPECT_FALSE(light.wledDetecting());
    waitFor("Keine Lampen gefunden.");
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Keine Lampen gefunden.");
    EXPECT_TRUE(hoverableAt(detected.pair, "Koppeln"));
    EXPECT_GE(locate("Lampen laden", {20, 40, 60}).x, 0) << "offered again once the tasks are done";
    leaveFields();
    harness.context.roomLight = nullptr;
    harness.frame();
}

// Each address is refused before a task begins, and the user sees the same text as after a failed
// attempt. The test covers both ways in: a typed address with a space and a stored one with a
// control character.
TEST_F(LightRemotePageTest, AddressesWithSpacesOrControlCharactersStartNoTask) {
    SlowWled wled(R"({"leds":{"count":30},"name":"Regal"})");
    LampBridge bridge("{}", 0);
    ASSERT_TRUE(wled.listening() && bridge.listening()) << "127.0.0.2:80 or 127.0.0.3:80 is taken";
    RoomLight light;
    settingswindow::lightPageState() = {};
    open(kLightPage);
    // Written directly into the settings, since an ImGui text field drops control characters from
    // its input. Nothing is typed into the bridge field later, so "Koppeln" has to work with this
    // stored value.
    harness.settings.hue_bridge = "127.0.0.3\x01";  // a damaged settings file
    harness.context.roomLight = &light;
    harness.frame();
    const ImVec2 field = locate("##wledhost", {150, 180, 220});
    ASSERT_GE(field.x, 0);
    harness.click(field.x, field.y);
    type("127.0.0.2 x");
    const ImVec2 connect = locate("Verbinden##wled", {300, 330, 360, 390});
    ASSERT_GE(connect.x, 0);
    harness.click(connect.x, connect.y);
    // Checked right after the click: no detection is running, and the text is already the final
    // one rather than "Suche …".
    EXPECT_FALSE(light.wledDetecting());
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Unter dieser Adresse antwortet kein WLED.");

    const ImVec2 pair = locate("Koppeln", {360, 380, 400, 420, 440});
    ASSERT_GE(pair.x, 0);
    harness.click(pair.x, pair.y);
    EXPECT_FALSE(light.hueBusy());
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Keine Antwort – stimmt die Adresse?");
    harness.frame();
    // The counts at the servers confirm that neither address led to a request.
    EXPECT_EQ(wled.infoRequests(), 0);
    EXPECT_EQ(bridge.asked("POST", "/api"), 0);
    EXPECT_EQ(harness.settings.wled_host, "");
    leaveFields();
    harness.context.roomLight = nullptr;
    harness.frame();
}

TEST_F(LightRemotePageTest, FrameSidesAreClampedAndTheTrailIsShared) {
    RoomLight light;
    settingswindow::lightPageState() = {};
    open(kLightPage, 1280, 1024);
    Settings& s = harness.settings;
    // LED count, mode and shape are chosen together so that the page offers the four-sided layout
    // and the "Ruhe" slider; the fields searched below are drawn only then.
    s.wled_leds = 300;
    s.wled_mode = 1;
    s.wled_shape = 2;
    // With 100 on top and the left side clamped to 2000, the sum line reads 2100 of 300. The sides
    // are limited one by one, and a sum above the LED count is shown, not corrected.
    s.wled_side_top = 100;
    harness.context.roomLight = &light;
    test::DrawnText drawn;
    harness.frame();

    const ImVec2 left = locate("##sideL", {162, 170, 178, 186});
    ASSERT_GE(left.x, 0) << "side field not found";
    // 2500 lies above the upper limit of 2000 and -3 further down below the lower limit of 0, so
    // both ends of the range are covered.
    typeInto(left, "2500");
    EXPECT_EQ(s.wled_side_left, 2000);
    leaveFields();
    // The field was left first, because it would otherwise still draw the typed 2500. The leading
    // newline ties the label to the start of a line in the recorded text.
    EXPECT_EQ(drawn.valueAfter("\nLEDs links"), "2000");
    EXPECT_TRUE(drawn.shows("Zusammen 2100 von 300 LEDs"));
    typeInto(left, "-3");
    EXPECT_EQ(s.wled_side_left, 0);
    leaveFields();
    EXPECT_EQ(drawn.valueAfter("\nLEDs links"), "0");

    // "Ruhe" and "Nachleuchten" are one setting: what one sets, the other shows.
    const auto percent = [](float value) {
        char text[16];
        std::snprintf(text, sizeof text, "%.0f %%", value * 100.0f);
        return std::string(text);
    };
    const ImVec2 calm = locate("##wledcalm", {200, 260, 320});
    ASSERT_GE(calm.x, 0) << "calm slider not found";
    // A click on a slider sets the value belonging to that place. Only the row comes from
    // locate(); the x of 420 is chosen away from the probed offsets.
    harness.click(page()->Pos.x + 420, calm.y);
    const float calmValue = s.wled_trail;
    // Shows that the click really moved the slider; the comparisons below would otherwise hold
    // without any change.
    EXPECT_NE(calmValue, 0.5f);
    EXPECT_EQ(drawn.valueAfter("\nRuhe"), percent(calmValue));
    // Switching the mode replaces the "Ruhe" slider with "Nachleuchten". The value must carry over
    // unchanged, as both are bound to wled_trail.
    s.wled_mode = 0;
    harness.frame();
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nNachleuchten"), percent(calmValue));
    const ImVec2 trail = locate("##wledtrail", {200, 260, 320});
    ASSERT_GE(trail.x, 0) << "trail slider not found";
    // A different place than the first click, so the value has to change and the way back to
    // "Ruhe" is tested with a new number.
    harness.click(page()->Pos.x + 220, trail.y);
    EXPECT_NE(s.wled_trail, calmValue);
    s.wled_mode = 1;
    harness.frame();
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nRuhe"), percent(s.wled_trail));
    harness.context.roomLight = nullptr;
    harness.frame();
}

TEST_F(LightRemotePageTest, AnEffectOutsideTheTableShowsAuto) {
    RoomLight light;
    settingswindow::lightPageState() = {};
    open(kLightPage);
    harness.settings.wled_leds = 60;
    // The table ends at effect 7, so 12 has no row of its own. The page falls back to "Auto" in
    // the combo and in the hint below it.
    harness.settings.wled_effect = 12;
    harness.context.roomLight = &light;
    test::DrawnText drawn;
    harness.frame();
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nEffekt"), "Auto");
    EXPECT_TRUE(drawn.shows("Folgt der Musik: ruhige Stellen atmen"));
    const ImVec2 effect = locate("##wledfx", {200, 260});
    ASSERT_GE(effect.x, 0);
    choose(effect, 2);  // "Puls"
    // Row 0 is "Auto" and effect n stands in row n + 1, so choosing row 2 stores effect 1.
    EXPECT_EQ(harness.settings.wled_effect, 1);
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nEffekt"), "Puls");
    harness.context.roomLight = nullptr;
    harness.frame();
}

// The bridge's answer lists 7, 3, 9, while the settings start with "3,7". The test checks that a
// click rewrites the whole selection in the bridge's order rather than appending to the stored
// text.
TEST_F(LightRemotePageTest, LampsAreListedAsNamedAndChosenInTheBridgesOrder) {
    LampBridge bridge(R"({"7":{"name":"Sofa ##a"},"3":{"name":"Fenster %d"},"9":{"name":"Flur"}})", 0);
    ASSERT_TRUE(bridge.listening()) << "127.0.0.3:80 is taken";
    RoomLight light;
    settingswindow::lightPageState() = {};
    // A status set beforehand makes visible whether loading a non-empty lamp list overwrites it.
    settingswindow::lightPageState().lightStatus = "Gekoppelt.";
    open(kLightPage, 1280, 1024);
    harness.settings.hue_bridge = "127.0.0.3";
    harness.settings.hue_user = "user1";
    harness.settings.hue_lights = "3,7";
    harness.context.roomLight = &light;
    test::DrawnText drawn;
    harness.frame();
    const ImVec2 load = locate("Lampen laden", {20, 40, 60});
    ASSERT_GE(load.x, 0);
    harness.click(load.x, load.y);
    for (int i = 0; i < 300 && settingswindow::lightPageState().hueLamps.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness.frame();
    }
    ASSERT_EQ(settingswindow::lightPageState().hueLamps.size(), 3u);
    harness.frame();
    EXPECT_EQ(settingswindow::lightPageState().lightStatus, "Gekoppelt.");  // a lamp list changes no status
    // The recorded text shows a checkbox as [x] or [ ] in front of its label. Both stored lamps
    // are ticked, and the names keep their ## and %d.
    EXPECT_TRUE(drawn.shows("[x] Sofa ##a [x] Fenster %d [ ] Flur")) << drawn.text();

    // Each lamp's checkbox is drawn under a pushed ID, the lamp's own, with the label "##lamp".
    // The hash is chained the same way here: page, lamp, label. GetID with the label alone would
    // not find any of them.
    const auto lamp = [&](const char* id) { return ImHashStr("##lamp", 0, ImHashStr(id, 0, page()->ID)); };
    const ImVec2 seven = locate(lamp("7"), {12, 16, 20, 24});
    ASSERT_GE(seven.x, 0) << "lamp 7 not found";
    ImVec2 nine{-1, -1};
    // The lamps stand side by side, so lamp 9 is searched along the row of lamp 7 in steps of 4
    // pixels.
    for (float x = page()->Pos.x + 30; x < page()->Pos.x + 500 && nine.x < 0; x += 4) {
        harness.mouseTo(x, seven.y);
        harness.frame();
        if (GImGui->HoveredId == lamp("9")) nine = {x, seven.y};
    }
    ASSERT_GE(nine.x, 0) << "lamp 9 not found";
    harness.click(nine.x, nine.y);
    // Adding 9 to the stored "3,7" gives "7,3,9": the new lamp is included and the older two
    // change places.
    EXPECT_EQ(harness.settings.hue_lights, "7,3,9");
    harness.click(nine.x, nine.y);
    EXPECT_EQ(harness.settings.hue_lights, "7,3");
    harness.click(seven.x, seven.y);
    EXPECT_EQ(harness.settings.hue_lights, "3");
    harness.frame();
    EXPECT_TRUE(drawn.shows("[ ] Sofa ##a [x] Fenster %d [ ] Flur")) << drawn.text();
    harness.context.roomLight = nullptr;
    harness.frame();
}

// A stand-in WLED controller for the native mode: answers per "METHOD /path", 404 otherwise.
class RouteWled {
public:
    // Registers or replaces the answer for one route, also while the server is already running.
    // That is why the table is guarded by a mutex. A pause above 0 delays everything after the
    // first 20 bytes.
    void json(const std::string& route, const std::string& body, int pauseMs = 0) {
        const std::string whole = test::httpResponse(200, "application/json", body);
        test::Reply reply;
        reply.pieces = {whole.substr(0, 20), whole.substr(20)};
        reply.pauseMs = pauseMs;
        std::lock_guard lock(mutex_);
        routes_[route] = reply;
    }
    bool listening() const { return server_.port() == 80; }

private:
    test::Reply reply(const test::ReceivedRequest& request) {
        std::lock_guard lock(mutex_);
        // The key joins method and path with a space, as in "GET /json/cfg"; a POST to the same
        // path is a separate route.
        const auto found = routes_.find(request.method + " " + request.path);
        // The reply is copied while the lock is held, so a later json() call cannot change it
        // under the server's thread.
        return found != routes_.end() ? found->second : test::answer(404, "text/plain", "not found");
    }
    // The mutex and the table come before the server, whose thread uses both.
    std::mutex mutex_;
    std::map<std::string, test::Reply> routes_;
    test::LoopbackServer server_{[this](const test::ReceivedRequest& r) { return reply(r); }, "127.0.0.2", 80};
};

// Each case drives the light through its setup against a differently equipped device and compares
// the page's hint with the state reached. Only the ready device gets an effect list.
TEST_F(LightRemotePageTest, NativeModeShowsTheDevicesStateAndItsEffectsAsNamed) {
    struct Case {
        const char* name;
        const char* cfg;  // null: no answer (404)
        const char* status;
        const char* hint;
    };
    const Case cases[] = {
        {"ready", R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})", "ready",
         "WLED hört jetzt Velmoria zu statt seinem Mikrofon – sauber, ohne Raumgeräusche. Schweigt Velmoria, nimmt WLED wieder sein Mikrofon."},
        {"no module", R"({"um":{}})", "noaudio",
         "Dieses WLED hat kein Audio-Modul (AudioReactive). Mit einer WLED-Firmware mit Audio geht es."},
        {"no answer", nullptr, "unreachable", "WLED antwortet nicht."},
    };
    open(kLightPage, 1280, 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteWled wled;
        ASSERT_TRUE(wled.listening()) << "127.0.0.2:80 is taken";
        // The configuration answer takes 300 ms, so the setup state lasts long enough to be seen
        // on the page. Without this route the device answers 404, which the light reports as
        // unreachable.
        if (c.cfg != nullptr) wled.json("GET /json/cfg", c.cfg, 300);
        wled.json("GET /json/info", R"({"leds":{"count":30},"ver":"0.15.0"})");
        wled.json("GET /json/eff", R"(["Solid","Gravi ##x","Ripple %d"])");
        // The entries belong to the names above by position. "Solid" has an empty one and is left
        // out, which is why only two effects are expected further down.
        wled.json("GET /json/fxdata", R"(["","!;!;!;1v","!;!;!;1f"])");
        wled.json("POST /json/state", R"({"success":true})");
        RoomLight light;
        settingswindow::lightPageState() = {};
        harness.settings = Settings{};
        // These settings are what a finished detection would leave behind, so the native mode can
        // start without a search.
        harness.settings.light_wled = true;
        harness.settings.wled_host = "127.0.0.2";
        harness.settings.wled_leds = 30;
        harness.settings.wled_mode = 2;
        harness.context.roomLight = &light;
        test::DrawnText drawn;
        harness.frame();
        // No pause between the steps: the state has to appear from the light's own stepping,
        // within 100 steps.
        for (int i = 0; i < 100 && light.nativeStatus().empty(); ++i) lightStep(light);
        ASSERT_EQ(light.nativeStatus(), "setup");
        harness.frame();
        EXPECT_TRUE(drawn.shows("Richte WLED ein …"));
        // Step and frame alternate as in the application. The light only moves on when it is
        // stepped, so waiting alone would never end the setup.
        for (int i = 0; i < 600 && light.nativeStatus() == "setup"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lightStep(light);
            harness.frame();
        }
        // One more step and frame after the state has changed, so the page is drawn from the final
        // state and its effect list.
        lightStep(light);
        harness.frame();
        ASSERT_EQ(light.nativeStatus(), c.status);
        EXPECT_TRUE(drawn.shows(c.hint)) << drawn.text();
        if (std::string(c.status) != "ready") {
            EXPECT_FALSE(drawn.shows("Bei jedem Titel ein anderer Effekt"));  // no list: only the hint
        } else {
            ASSERT_EQ(light.nativeEffects().size(), 2u);
            const ImVec2 effect = locate("##wlednative", {200, 260});
            ASSERT_GE(effect.x, 0) << "effect combo not found";
            // The preview names the running effect as the device spells it.
            EXPECT_TRUE(drawn.shows("\nEffekt Gravi ##x") || drawn.shows("\nEffekt Ripple %d")) << drawn.text();
            harness.click(effect.x, effect.y);
            harness.frame();
            EXPECT_TRUE(drawn.shows("Gravi ##x")) << drawn.text();
            EXPECT_TRUE(drawn.shows("Ripple %d")) << drawn.text();
            // The ID is read from the list before the choice is made. What gets stored is the
            // device's effect ID, and that need not equal the row: the filtered list has already
            // lost "Solid".
            const int second = light.nativeEffects()[1].id;
            pick(1);
            EXPECT_EQ(harness.settings.wled_fx, second);
        }
        harness.context.roomLight = nullptr;
        harness.frame();
    }
}

TEST(LightPageRules, EffectRowsAndAddresses) {
    // The rows for effects 0 to 7 are 1 to 8, and numbers outside that range all lead to row 0.
    EXPECT_EQ(settingswindow::stripEffectRow(8), 0);   // "Auto"
    EXPECT_EQ(settingswindow::stripEffectRow(12), 0);  // unknown: "Auto"
    EXPECT_EQ(settingswindow::stripEffectRow(-1), 0);
    EXPECT_EQ(settingswindow::stripEffectRow(0), 1);
    EXPECT_EQ(settingswindow::stripEffectRow(7), 8);
    // An address passes if it is not empty and has neither spaces nor control characters. Both the
    // strip and the bridge tests above depend on this rule.
    EXPECT_TRUE(settingswindow::plainAddress("192.168.178.50"));
    EXPECT_FALSE(settingswindow::plainAddress(""));
    EXPECT_FALSE(settingswindow::plainAddress("192.168.1.2 x"));
    EXPECT_FALSE(settingswindow::plainAddress("host\n"));
}

// The part after the # carries the access data. The screen shows the link only up to there, while
// the clipboard and the QR code need all of it for a phone to get in.
TEST_F(LightRemotePageTest, RelayLinkIsCutOnScreenAndCopiedWhole) {
    const std::string link = "http://127.0.0.1:9/relay/#room=r1&t=secret&k=key";
    // The QR state is kept between tests; emptying it makes the page encode the link anew and lets
    // the counter below start afresh.
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.context.relayLink = link;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().text, link);
    EXPECT_GT(settingswindow::remotePageQr().size, 0);
    // The counter rises with each encoding. Drawing another frame with the same link must leave it
    // alone, as the page draws many times a second.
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
    // Without a fragment there is nothing to cut, and no ellipsis is added either.
    EXPECT_EQ(settingswindow::shownLink("http://127.0.0.1:9/relay/", true), "http://127.0.0.1:9/relay/");
}

TEST_F(LightRemotePageTest, NoLinkWithoutRelayOrServer) {
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    // The remote is switched on, but the context holds neither a hub nor a relay link, so the page
    // has no address to offer.
    harness.settings.remote_enabled = true;
    harness.frame();
    EXPECT_EQ(settingswindow::remotePageQr().size, 0);
    EXPECT_LT(locate("Adresse kopieren", {230, 290}).x, 0);
}

TEST_F(LightRemotePageTest, PortTakenLeavesNoLinkOrCode) {
    const auto base = static_cast<std::uint16_t>(test::testPortBase() + 5);
    // The server moves on to further ports when one is taken, so all ten have to be held. With one
    // left free it would start there and the test would fail.
    test::PortBlocker blocker(base, 10);  // every port the server may try
    ASSERT_EQ(blocker.held(), 10u);
    RemoteControl remote(nullptr, nullptr);
    remote.configure(true, false, base, "token", false, true, true, true);
    // configure() has already tried the ports when it returns, so the result can be read at once.
    ASSERT_FALSE(remote.server.running.load());
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.context.remote = &remote;
    test::DrawnText drawn;
    harness.frame();
    // A size of 0 means that no code exists. The count, the copy button and the key button are
    // missing as well, since all of them would refer to a server that is not running.
    EXPECT_EQ(settingswindow::remotePageQr().size, 0);
    EXPECT_TRUE(drawn.shows("Der Webserver ließ sich nicht starten (Port belegt?)."));
    EXPECT_FALSE(drawn.shows("Verbunden: "));
    EXPECT_LT(locate("Adresse kopieren", {230, 290}).x, 0);
    EXPECT_LT(locate("Neuen Schlüssel erzeugen", {230, 290}).x, 0);
    harness.context.remote = nullptr;
    harness.frame();
}

// One GET from a phone at `from` (a loopback address of its own) to the hub on 127.0.0.1:port; the
// answer's status, 0 when there was none within five seconds.
int phoneGet(const char* from, std::uint16_t port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // The limit applies to each single send or receive call. An answer that trickles in could
    // stretch the total, so the loop below has a deadline of its own.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The port stays 0, which lets the system pick a free one. Only the address matters, because
    // it is what makes two calls look like different phones.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in hub{};
    hub.sin_family = AF_INET;
    hub.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &hub.sin_addr);
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&hub), sizeof hub) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the other side into an error result; without
        // it the signal would end the whole test program.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            char buffer[4096];
            while (std::chrono::steady_clock::now() < deadline) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // 0 means the hub has closed the connection, as the request asked for, and a
                // negative value is an error or the timeout. What has arrived so far is still
                // evaluated.
                if (n <= 0) break;
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    // "HTTP/1.1 " is nine characters long, so the status stands at positions 9 to 11 and at least
    // 12 characters are needed. "HTTP/1.1 403 ..." gives 403; anything shorter or different gives
    // 0.
    return answer.starts_with("HTTP/1.1 ") && answer.size() >= 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0;
}

// The page's vertices drawn in one colour (text glyphs carry their colour).
int verticesIn(const ImGuiWindow& window, const ImVec4& color) {
    // The colour is converted just as ImGui does for drawing and must match exactly. The draw list
    // still holds the last frame's vertices, so a frame has to be drawn before the count says
    // anything new.
    const ImU32 wanted = ImGui::GetColorU32(color);
    int count = 0;
    for (const ImDrawVert& v : window.DrawList->VtxBuffer) count += v.col == wanted;
    return count;
}

TEST_F(LightRemotePageTest, PhoneCountAndANewKeyThatLocksOutTheOldPhones) {
    const std::string oldToken = "abcdefghjkmnpqrs";
    RemoteControl remote(nullptr, nullptr);
    remote.configure(true, false, static_cast<std::uint16_t>(test::testPortBase() + 7), oldToken, false, true, true, true);
    ASSERT_TRUE(remote.server.running.load());
    // Read back from the server, because it may have moved on from the requested port.
    const std::uint16_t port = remote.server.port;
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    Settings& s = harness.settings;
    s.remote_enabled = true;
    s.remote_token = oldToken;
    s.remote_room = "roomroomroomroom";
    s.remote_app_token = "appappappappappa";
    s.remote_phone_token = "phonephonephonep";
    s.remote_key = "a2V5a2V5a2V5a2V5";
    harness.context.remote = &remote;
    // A relay link gives the page its address whatever the machine's networks are; no relay object,
    // so the only line in the OK colour is the phone count.
    harness.context.relayLink = "http://127.0.0.1:9/relay/#r=roomroomroomroom&t=phonephonephonep&k=a2V5";
    test::DrawnText drawn;
    harness.frame();
    EXPECT_TRUE(drawn.shows("Verbunden: 0")) << drawn.text();
    // With no phone connected the line is not drawn in the OK colour; the first phone changes
    // that.
    EXPECT_EQ(verticesIn(*page(), ui::color::kOk), 0);

    // Two phones poll the state from addresses of their own.
    const std::string state = "/api/state?k=" + oldToken;
    EXPECT_EQ(phoneGet("127.0.0.2", port, state), 200);
    EXPECT_EQ(phoneGet("127.0.0.3", port, state), 200);
    EXPECT_EQ(phoneGet("127.0.0.3", port, state), 200);
    harness.frame();
    EXPECT_TRUE(drawn.shows("Verbunden: 2")) << drawn.text();
    EXPECT_GT(verticesIn(*page(), ui::color::kOk), 0);
    EXPECT_FALSE(drawn.shows(oldToken)) << "the relay link's fragment is never drawn";

    const ImVec2 renew = locate("Neuen Schlüssel erzeugen", {230, 260, 290, 330});
    ASSERT_GE(renew.x, 0) << "key button not found";
    harness.click(renew.x, renew.y);
    EXPECT_NE(s.remote_token, oldToken);
    EXPECT_EQ(s.remote_token.size(), oldToken.size());
    // The relay's room and keys are dropped together with the token, so a link passed on earlier
    // does not live on through the relay.
    EXPECT_EQ(s.remote_room, "");
    EXPECT_EQ(s.remote_app_token, "");
    EXPECT_EQ(s.remote_phone_token, "");
    EXPECT_EQ(s.remote_key, "");
    // The application hands the settings to the hub each frame.
    remote.configure(s.remote_enabled, s.remote_party, port, s.remote_token, s.remote_karaoke_only, s.remote_guest_skip,
                     s.remote_guest_volume, s.remote_guest_mode);
    // The old key is refused and the new one accepted from the same address, so the answer depends
    // on the key and not on the phone having been seen before.
    EXPECT_EQ(phoneGet("127.0.0.2", port, state), 403);
    EXPECT_EQ(phoneGet("127.0.0.2", port, "/api/state?k=" + s.remote_token), 200);
    harness.context.remote = nullptr;
    harness.frame();
}

// The service steers the relay through its three states by the number of the poll. Each state is
// awaited on the relay first and only then compared with the page.
TEST_F(LightRemotePageTest, RelayConnectingConnectedAndFailing) {
    // The relay service: the first poll waits until the test lets it go, the second is answered, every
    // later one fails.
    std::atomic<int> polls{0};
    // Atomic, like the counter, since the service answers on another thread. Both are declared
    // before the service, whose lambda refers to them.
    std::atomic<bool> release{false};
    test::LoopbackServer service([&](const test::ReceivedRequest&) {
        // The increment hands each poll its own number, starting at 0.
        const int n = polls++;
        if (n == 0) {
            // The wait ends after about five seconds even if it is never released, so a test that
            // stops early does not hang on the service.
            for (int i = 0; i < 500 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (n <= 1) return test::answer(200, "application/json", R"({"phones":0,"requests":[]})");
        return test::answer(500, "text/plain", "kaputt");
    });
    test::TempDir dir;
    // The hub keeps pointers to the library and the index, and the relay one to the hub. Declaring
    // them in this order destroys the relay first and the library last.
    Library library(dir.path());
    KaraokeIndex karaoke(dir / "karaoke.txt", dir / "lyrics");
    RemoteControl remote(&library, &karaoke);
    RemoteRelay relay(&remote);
    RemoteRelay::Config config;
    config.url = service.url("/relay/relay.php");
    config.room = "roomroomroomroom";
    config.appToken = "appappappappappappappapp";
    config.phoneToken = "phonephonephonephonephon";
    settingswindow::remotePageQr() = {};
    open(kRemotePage);
    harness.settings.remote_enabled = true;
    harness.settings.remote_internet = true;
    harness.context.remote = &remote;
    harness.context.relay = &relay;
    relay.configure(true, config);
    harness.context.relayLink = RemoteRelay::link(config);
    test::DrawnText drawn;
    harness.frame();
    // The first poll is still being held back, so the state cannot have moved on and the page can
    // be compared without a race.
    ASSERT_EQ(relay.currentStatus(), RemoteRelay::kConnecting);
    EXPECT_TRUE(drawn.shows("Verbinde mit 127.0.0.1 …")) << drawn.text();
    EXPECT_TRUE(drawn.shows("Auch übers Internet erreichbar (über 127.0.0.1)"));
    EXPECT_TRUE(drawn.shows("/relay/#…"));
    // The phone's token is part of the link's fragment and must not appear in the drawn text.
    EXPECT_FALSE(drawn.shows(config.phoneToken));
    EXPECT_EQ(verticesIn(*page(), ui::color::kWarn), 0);

    release = true;
    // No frames are needed here: the relay polls on its own, and the page merely reads its state
    // at the next frame.
    for (int i = 0; i < 500 && relay.currentStatus() != RemoteRelay::kConnected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(relay.currentStatus(), RemoteRelay::kConnected);
    harness.frame();
    EXPECT_TRUE(drawn.shows("Verbunden mit 127.0.0.1")) << drawn.text();

    // The next poll (after the idle pause) fails: the relay's own error text after the host.
    for (int i = 0; i < 1000 && relay.currentStatus() != RemoteRelay::kError; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(relay.currentStatus(), RemoteRelay::kError);
    harness.frame();
    EXPECT_TRUE(drawn.shows("Keine Verbindung zu 127.0.0.1: " + relay.currentError())) << drawn.text();
    EXPECT_GT(verticesIn(*page(), ui::color::kWarn), 0);
    // The relay is switched off while the service and the hub still exist, before the page lets go
    // of both.
    relay.configure(false, {});
    harness.context.relay = nullptr;
    harness.context.remote = nullptr;
    harness.frame();
}

TEST_F(LightRemotePageTest, AStoredWishLimitOutsideTheListIsShownAsItsNumber) {
    settingswindow::remotePageQr() = {};
    open(kRemotePage, 1280, 1024);
    harness.settings.remote_enabled = true;
    harness.settings.remote_party = true;
    // 4 is not among the list's entries. The page has to show the number that is in force instead
    // of falling back to a neighbour or to "Beliebig viele".
    harness.settings.remote_wish_limit = 4;  // what the hub enforces
    test::DrawnText drawn;
    harness.frame();
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nWünsche je Gast"), "4");
    const ImVec2 limit = locate("##wishlimit", {200, 260});
    ASSERT_GE(limit.x, 0) << "wish limit combo not found";
    harness.click(limit.x, limit.y);
    harness.frame();
    for (const char* entry : {"Beliebig viele", "1", "2", "3", "5", "10"}) EXPECT_TRUE(drawn.shows(entry)) << entry;
    EXPECT_EQ(harness.settings.remote_wish_limit, 4);  // kept until an entry is chosen
    // The list reads any number, 1, 2, 3, 5, 10, so row 4 is the entry for 5 and not the limit 4.
    pick(4);
    EXPECT_EQ(harness.settings.remote_wish_limit, 5);
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nWünsche je Gast"), "5");
    harness.settings.remote_wish_limit = 0;
    harness.frame();
    EXPECT_EQ(drawn.valueAfter("\nWünsche je Gast"), "Beliebig viele");
}

// The side of the QR code as drawn: the dark modules span `size` modules of the plate's size + 8.
float drawnQrSide(const ImGuiWindow& window, int modules) {
    // This has to be the exact colour in which the page draws the dark modules; with any other ink
    // no vertex matches and the result is 0.
    const ImU32 ink = IM_COL32(11, 11, 22, 255);
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : window.DrawList->VtxBuffer) {
        if (v.col != ink) continue;
        // Looking at x alone is enough. A QR code has finder patterns in its corners, so dark
        // modules reach both its left and its right edge.
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    // The span divided by the modules gives one module's width, and the plate adds four modules of
    // margin on each side. With 33 modules spanning 132 pixels, a module is 4 wide and the plate 4
    // * 41 = 164.
    return right > left ? (right - left) / static_cast<float>(modules) * static_cast<float>(modules + 8) : 0.0f;
}

struct QrWindow {
    int width;    // of the display
    float scale;  // of the interface
};

class RemoteQrSizeTest : public LightRemotePageTest,
                         public ::testing::WithParamInterface<QrWindow> {};

TEST_P(RemoteQrSizeTest, QrCodeStaysWithin200PixelsAnd45PercentOfTheRow) {
    const QrWindow window = GetParam();
    settingswindow::remotePageQr() = {};
    // The harness is opened directly instead of through open(), because the scale has to be set
    // before the first frame is drawn.
    ASSERT_TRUE(harness.open(window.width, 720)) << harness.error;
    i18n::setGerman(true);
    harness.ui->scale = window.scale;  // sizes only; the fonts stay as loaded
    harness.ui->settingsOpen = true;
    harness.ui->settingsPage = kRemotePage;
    harness.settings.remote_enabled = true;
    harness.context.relayLink = "http://127.0.0.1:9/relay/#r=roomroomroomroom&t=phonephonephonep&k=a2V5";
    harness.frame();
    harness.frame();
    harness.frame();
    const int modules = settingswindow::remotePageQr().size;
    ASSERT_GT(modules, 0);
    const float row = page()->ContentRegionRect.GetWidth();
    // The limit is worked out from the row as laid out. At scale 1 the 200 pixels win once the row
    // is at least about 445 wide; at scale 2 the limit is 400 and needs a row of about 889.
    const float side = std::floor(std::min(0.45f * row, 200.0f * window.scale));
    const float drawn = drawnQrSide(*page(), modules);
    EXPECT_LE(drawn, side);
    // A module is a whole number of pixels, so rounding down loses less than one pixel for each of
    // the modules + 8. With 33 modules and 200 pixels, 200 / 41 becomes 4 and the side 164, which
    // is above 200 - 41 = 159.
    EXPECT_GT(drawn, side - static_cast<float>(modules + 8));  // the largest whole module that fits
    if (window.width >= 1280) {
        EXPECT_EQ(side, 200.0f * window.scale);
    } else {
        EXPECT_LT(side, 200.0f) << "a narrow window shrinks the code to 45 % of the row";
    }
}

INSTANTIATE_TEST_SUITE_P(WideNarrowAndDoubleScale, RemoteQrSizeTest,
                         ::testing::Values(QrWindow{1280, 1.0f}, QrWindow{520, 1.0f}, QrWindow{1280, 2.0f}));

TEST(LightPageRules, LampChoiceFollowsTheBridgeOrder) {
    // The vector has the bridge's order, which differs from the numeric one so that sorting by ID
    // would be noticed.
    const std::vector<hue::HueLight> lamps{{"7", "Sofa ##a"}, {"3", "Fenster %d"}, {"9", "Flur"}};
    // The arguments are the lamps, the stored selection, the clicked lamp and its new state. The
    // result is built by walking the lamps, so stored IDs that are not in the list fall out on the
    // next click.
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,7", "9", true), "7,3,9");
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,7", "7", false), "3");
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "3,12", "9", true), "3,9");  // 12 is no longer listed
    EXPECT_EQ(settingswindow::clickedLamps(lamps, "", "3", true), "3");
}

TEST(RemotePageRules, QrSideWishLimitAndHints) {
    // The limit is the smaller of 200 times the scale and 45 % of the row. For a row of 1000 the
    // share is 450, so scale 1 gives 200 and scale 2 gives 400; for 301 it is 135.45, cut to 135.
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(1000, 1), 200);
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(1000, 2), 400);
    EXPECT_FLOAT_EQ(settingswindow::remoteQrSide(301, 1), 135);  // 45 % of the row, whole pixels
    EXPECT_EQ(settingswindow::wishLimitIndex(5), 4);
    // -1 says that the list has no entry for the number; the label then falls back to the number
    // itself.
    EXPECT_EQ(settingswindow::wishLimitIndex(4), -1);
    EXPECT_EQ(settingswindow::wishLimitLabel(4), "4");  // what the server enforces, not "any number"
    EXPECT_EQ(settingswindow::wishLimitLabel(0), "Beliebig viele");
    // The first argument tells whether the server runs. If it does not, the port is named as the
    // likely cause; a missing network is only reported once the server is up.
    EXPECT_STREQ(settingswindow::serverHintText(false, false), "Der Webserver ließ sich nicht starten (Port belegt?).");
    EXPECT_STREQ(settingswindow::serverHintText(true, false),
                 "Kein lokales Netz gefunden – ist der PC mit dem WLAN oder LAN verbunden?");
}

}  // namespace
}  // namespace velm
