// The WLED side of the room-light driver against a stand-in controller: its JSON API on 127.0.0.2:80
// (the fixed port of the device) and UDP listeners on 127.0.0.2:21324 and :11988 for the packets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "light/RoomLight.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/UdpListener.h"

namespace velm {

// Reaches the driver's inner state where the interface shows nothing of it.
struct RoomLightProbe {
    // Tests call this before the first frame, so that every lookup of the light goes through the
    // replacement instead of real name resolution.
    static void setResolver(RoomLight& light, AddressWatch::Resolver resolver) { light.address_.setResolver(std::move(resolver)); }
    // False both before a query has begun and after its result has been dealt with, so a test has
    // to know which of the two it is waiting for.
    static bool ledCountQueried(const RoomLight& light) { return !light.ledCountTask_.empty(); }
    // The state body still waiting to be posted, empty when none waits. The reference points into
    // the light and shows later changes, so compare it at once rather than keeping it across
    // frames.
    static const std::string& pendingState(const RoomLight& light) { return light.pendingState_; }
};

namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::Reply;

constexpr const char* kDevice = "127.0.0.2";

// A stand-in WLED controller: answers per "METHOD /path", 404 for anything else.
class FakeWled {
public:
    // The handler captures this and may run on a server thread as soon as server_ exists. The
    // mutex and the reply map are declared before server_ and are therefore constructed by then.
    FakeWled() : server_([this](const ReceivedRequest& request) { return reply(request); }, kDevice, 80) {}

    // Replaces an earlier reply of the same route, also while the server is running. Tests use
    // this to change an answer halfway, as with the slow and then quick state POST.
    void set(const std::string& route, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[route] = std::move(reply);
    }
    void json(const std::string& route, const std::string& body) { set(route, test::answer(200, "application/json", body)); }
    bool listening() const { return server_.port() == 80; }
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }
    // The requests of one route, from the mark-th request on.
    std::vector<ReceivedRequest> requests(const std::string& route, size_t mark = 0) const {
        // mark counts requests of all routes, not of this one: a mark of 5 skips the first five
        // requests whatever their path. Take it from requests().size(), as NativeSetupSteps does.
        std::vector<ReceivedRequest> found;
        // One copy serves the whole loop, so requests that arrive meanwhile change neither the
        // size nor the elements being walked.
        const std::vector<ReceivedRequest> all = server_.requests();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].method + " " + all[i].path == route) found.push_back(all[i]);
        }
        return found;
    }
    // Forgets the replies but not the logged requests. Afterwards each route answers 404 until it
    // is set again, and a test that counts requests needs a mark to leave out the older ones.
    void clear() {
        std::lock_guard lock(mutex_);
        replies_.clear();
    }

private:
    // Called from the server's threads while the test thread may be in set() or clear(), hence the
    // lock. The reply is returned by value, so the map entry can be replaced while the old answer
    // is still being sent.
    Reply reply(const ReceivedRequest& request) {
        std::lock_guard lock(mutex_);
        const auto found = replies_.find(request.method + " " + request.path);
        if (found != replies_.end()) return found->second;
        return test::answer(404, "text/plain", "not found");
    }

    // Guards replies_ only; the request log belongs to server_.
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    LoopbackServer server_;  // last: its threads stop before the replies go
};

// Mode 0 streams pixels over UDP, mode 2 lets the controller run its own effects. The brightness
// stays at the default of Settings, and the expected bodies with "bri":204 depend on it: 204 is
// 0.8 * 255.
Settings stripSettings(int leds, int mode = 0) {
    Settings s;
    s.light_wled = true;
    s.wled_host = kDevice;
    s.wled_leds = leds;
    s.wled_mode = mode;
    s.wled_effect = 1;  // Pulse: every LED lit
    return s;
}

class WledDeviceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a taken port is reported as such
    // and not as a series of time-outs. The ports are fixed, so two runs of these tests at the
    // same time on one machine collide.
    void SetUp() override {
        ASSERT_TRUE(wled.listening()) << "127.0.0.2:80 is taken";
        ASSERT_TRUE(realtime.bound() && sync.bound()) << "127.0.0.2:21324 or :11988 is taken";
    }

    // One frame of the application's room-light step.
    void frame(RoomLight& light, Settings& settings, float dt = 1.0f / 30.0f) {
        // The order matters: configure comes before takeLedCount, so a count that arrives in this
        // frame is stored in the settings now and reaches the light with the configure of the next
        // frame.
        light.configure(settings);
        if (const std::optional<int> count = light.takeLedCount()) settings.wled_leds = *count;
        RoomLight::Input input;
        input.audio = &audio;
        input.vizColors = palette;
        input.title = title;
        input.dt = dt;
        // Time is simulated and moves by dt per call, however long the call really takes. Cadences
        // can therefore be tested exactly at any frame rate, while network tasks still need real
        // time to finish.
        input.time = time += dt;
        light.update(input);
    }

    // Runs frames (with short sleeps, so tasks can finish) until done() or the time is up.
    bool runUntil(RoomLight& light, Settings& settings, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = 5s) {
        // The limit is real time, but each pass moves the simulated time by 1/30 s for about 2 ms
        // of sleep, so the light's own timers run much faster than the clock. The condition is
        // checked after a frame, so its effects already count.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            frame(light, settings);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Scripts a controller that needs no change: the module is on and already in mode 6, so the
    // setup posts no configuration. The two lists are parallel, and the position in them is the
    // effect's id. The state POST is answered too, so that bodies sent after the setup succeed.
    void answerNativeSetup(const std::string& effects, const std::string& fxdata) {
        wled.json("GET /json/cfg", R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})");
        wled.json("GET /json/info", R"({"leds":{"count":30},"ver":"0.15.0"})");
        wled.json("GET /json/eff", effects);
        wled.json("GET /json/fxdata", fxdata);
        wled.json("POST /json/state", R"({"success":true})");
    }

    // A test's RoomLight is a local of the test body and is destroyed before these members, so the
    // controller and the listeners outlive the driver that talks to them.
    FakeWled wled;
    test::UdpListener realtime{kDevice, 21324};
    test::UdpListener sync{kDevice, 11988};
    AudioFrame audio;
    LightPalette palette{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::string title;
    // Runs on through the whole test, also when a test creates several lights one after the other.
    float time = 0;
};

TEST_F(WledDeviceTest, DeviceInfoOfATypedAddress) {
    struct Case {
        Reply reply;
        bool found;
        int leds;
        std::string name;
    };
    // The chunked answer splits the key "count" in the middle, so the body has to be joined before
    // it is parsed. 99999999999 does not fit into an int and makes the whole answer count as not
    // found, while 2147483647 fits and is cut to 4096. An error status outweighs a well-formed
    // body.
    const std::vector<Case> cases = {
        {test::answer(200, "application/json", R"({"leds":{"count":150},"name":"Regal","ver":"0.15.0"})"), true, 150, "Regal"},
        {test::chunkedAnswer("application/json", {R"({"leds":{"co)", R"(unt":60},"name":"Stück"})"}), true, 60, "Stück"},
        {test::answer(200, "application/json", R"({"leds":{"count":99999999999}})"), false, 0, ""},
        {test::answer(200, "application/json", R"({"leds":{"count":2147483647}})"), true, 4096, ""},
        {test::answer(500, "application/json", R"({"leds":{"count":150}})"), false, 0, ""},
        {Reply{{}, 0, true}, false, 0, ""},  // a silent device: the task ends at its time-out
    };
    for (const Case& c : cases) {
        wled.set("GET /json/info", c.reply);
        RoomLight light;
        light.detectWled(kDevice);
        std::optional<RoomLight::WledInfo> info;
        // Has to be longer than the task's own time-out, or the silent device would end in a
        // missing result instead of one with found false. No frames run here: detection works
        // without update().
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!info && std::chrono::steady_clock::now() < end) {
            info = light.takeWledInfo();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->found, c.found);
        EXPECT_EQ(info->leds, c.leds);
        EXPECT_EQ(info->name, c.name);
        EXPECT_FALSE(light.takeWledInfo().has_value()) << "a result is taken once";
    }
}

TEST_F(WledDeviceTest, LedCountComesFromTheController) {
    wled.json("GET /json/info", R"({"leds":{"count":150}})");
    RoomLight light;
    Settings settings = stripSettings(30);
    ASSERT_TRUE(runUntil(light, settings, [&] { return settings.wled_leds == 150; }));
    EXPECT_EQ(light.ledCount(), 30);  // the next configure takes the setting over
    frame(light, settings);
    EXPECT_EQ(light.ledCount(), 150);
    // Several frames have run by now, yet the count was asked for a single time.
    EXPECT_EQ(wled.requests("GET /json/info").size(), 1u);
    // The same count again: nothing is returned.
    RoomLight again;
    // The stored 150 equals the controller's answer, so frame() finds nothing to write back.
    ASSERT_TRUE(runUntil(again, settings, [&] { return !RoomLightProbe::ledCountQueried(again); }));
    EXPECT_FALSE(again.takeLedCount().has_value());
    EXPECT_EQ(settings.wled_leds, 150);
    // Settings beyond the packets' limit are bounded too.
    settings.wled_leds = 100000;
    // configure alone applies the bound, without a frame or an answer from the controller.
    again.configure(settings);
    EXPECT_EQ(again.ledCount(), 4096);
}

TEST_F(WledDeviceTest, NoLedsNothingOpensNothingIsSent) {
    RoomLight light;
    Settings settings = stripSettings(0);
    for (int i = 0; i < 10; ++i) frame(light, settings);
    EXPECT_FALSE(light.wledActive());
    EXPECT_FALSE(RoomLightProbe::ledCountQueried(light));
    // Gives a packet or request sent in the background time to arrive; without the wait the two
    // checks for emptiness could pass too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(realtime.take().empty());
    EXPECT_TRUE(wled.requests().empty());
}

TEST_F(WledDeviceTest, RealtimePacketsPerLedCount) {
    struct Case {
        int leds;
        std::vector<int> starts;  // empty: one DRGB packet
        size_t firstSize;
    };
    // One DRGB packet holds 2 header bytes and 3 per LED: 490 LEDs make 2 + 1470 = 1472 bytes, the
    // most that fits into a 1500-byte Ethernet frame over IPv4. From 491 on, DNRGB packets with a
    // 4-byte header carry up to 489 LEDs, 4 + 1467 = 1471 bytes. With 4096 LEDs the ninth packet
    // starts at 3912 and holds the last 184.
    const std::vector<Case> cases = {
        {490, {}, 1472}, {491, {0, 489}, 1471}, {1000, {0, 489, 978}, 1471}, {4096, {0, 489, 978, 1467, 1956, 2445, 2934, 3423, 3912}, 1471}};
    for (const Case& c : cases) {
        RoomLight light;
        Settings settings = stripSettings(c.leds);
        frame(light, settings);
        ASSERT_TRUE(light.wledActive()) << "an IP address opens at once";
        const auto packets = realtime.take();
        ASSERT_EQ(packets.size(), std::max<size_t>(c.starts.size(), 1)) << c.leds;
        EXPECT_EQ(packets[0].size(), c.firstSize);
        for (size_t p = 0; p < c.starts.size(); ++p) {
            EXPECT_EQ(packets[p][0], 4);
            // The start index is sent high byte first: 489 arrives as 1 and 233.
            EXPECT_EQ(packets[p][2] * 256 + packets[p][3], c.starts[p]);
        }
        // Without the headers the packets must add up to 3 bytes per LED. For 491 LEDs that is
        // 1467 + 6 = 1473, so a short last packet is counted correctly.
        size_t bytes = 0;
        for (const auto& packet : packets) bytes += packet.size() - (c.starts.empty() ? 2 : 4);
        EXPECT_EQ(bytes, static_cast<size_t>(c.leds) * 3);
    }
}

TEST_F(WledDeviceTest, CadencesFollowTheFrameLoop) {
    struct Case {
        float fps;
        int frames;
        std::set<int> realtimeGaps;
        int syncGap;
    };
    // At 30 fps each frame is due for both kinds of packet. At 240 fps a frame lasts about 4.2 ms:
    // pixels go out every 6 or 7 frames (25 to 29 ms), sync packets every 5 (about 21 ms).
    for (const Case& c : std::vector<Case>{{30, 30, {1}, 1}, {240, 240, {6, 7}, 5}}) {
        RoomLight light;
        Settings settings = stripSettings(60);
        std::vector<int> realtimeFrames;
        for (int n = 0; n < c.frames; ++n) {
            frame(light, settings, 1.0f / c.fps);
            // take() empties the listener, so what it returns belongs to this frame, and a frame
            // split into several packets still counts once.
            if (!realtime.take().empty()) realtimeFrames.push_back(n);
        }
        std::set<int> gaps;
        for (size_t i = 1; i < realtimeFrames.size(); ++i) gaps.insert(realtimeFrames[i] - realtimeFrames[i - 1]);
        // Checks for a subset, since not every allowed gap has to occur. std::includes needs
        // sorted ranges, which std::set provides.
        EXPECT_TRUE(std::includes(c.realtimeGaps.begin(), c.realtimeGaps.end(), gaps.begin(), gaps.end()))
            << c.fps << " fps: " << ::testing::PrintToString(gaps);

        // A separate light, so the sync timer starts afresh and no pixel stream from the first
        // half interferes.
        RoomLight native;
        Settings nativeSettings = stripSettings(60, 2);
        std::vector<int> syncFrames;
        for (int n = 0; n < c.frames; ++n) {
            frame(native, nativeSettings, 1.0f / c.fps);
            const auto packets = sync.take();
            for (const auto& packet : packets) EXPECT_EQ(packet.size(), 44u);
            if (!packets.empty()) syncFrames.push_back(n);
        }
        ASSERT_GE(syncFrames.size(), 2u);
        for (size_t i = 1; i < syncFrames.size(); ++i) EXPECT_EQ(syncFrames[i] - syncFrames[i - 1], c.syncGap) << c.fps;
        EXPECT_TRUE(realtime.take().empty()) << "no pixels in native mode";
    }
}

TEST_F(WledDeviceTest, SyncPacketsCountAndCarryTheBeat) {
    RoomLight light;
    Settings settings = stripSettings(60, 2);
    std::vector<std::vector<std::uint8_t>> packets;
    for (int n = 0; n < 4; ++n) {
        audio.beat = n == 1;  // a beat in the second frame only
        frame(light, settings);
        for (auto& p : sync.take()) packets.push_back(std::move(p));
    }
    ASSERT_EQ(packets.size(), 4u);
    // Byte 17 is a running counter that starts at 0 for a new light; byte 16 is the beat flag,
    // which must be clear again in the packet after the beat.
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i][17], i);
    EXPECT_EQ(packets[0][16], 0);
    EXPECT_EQ(packets[1][16], 1);
    EXPECT_EQ(packets[2][16], 0);
    float frequency = 0;
    // The float fills the last four bytes of the 44-byte packet. Copying avoids a misaligned read
    // and takes the bytes in the host's order.
    std::memcpy(&frequency, &packets[3][40], 4);
    EXPECT_EQ(frequency, 1.0f);  // silence
}

TEST_F(WledDeviceTest, ModesZeroToTwoToZero) {
    answerNativeSetup(R"(["Solid","Gravimeter","Ripple"])", R"(["","!;!;!;1v","!;!;!;1f"])");
    RoomLight light;
    Settings settings = stripSettings(30);
    frame(light, settings);
    EXPECT_FALSE(realtime.take().empty());
    settings.wled_mode = 2;
    frame(light, settings);
    EXPECT_EQ(light.nativeStatus(), "setup");
    // Sync packets flow from the first native frame on and do not wait for the setup to finish.
    EXPECT_EQ(sync.take().size(), 1u);
    EXPECT_TRUE(realtime.take().empty());
    ASSERT_TRUE(runUntil(light, settings, [&] { return light.nativeStatus() == "ready"; }));
    // "Solid" is left out because its fxdata entry is empty; the other two carry the audio flags v
    // and f.
    EXPECT_EQ(light.nativeEffects().size(), 2u);
    EXPECT_TRUE(wled.requests("POST /json/cfg").empty()) << "already receiving in mode 6";
    settings.wled_mode = 0;
    // Throws away the packets gathered while waiting for "ready", so the check below sees only
    // those sent after the switch back to pixels.
    sync.take();
    frame(light, settings);
    frame(light, settings);
    EXPECT_TRUE(sync.take().empty());
    EXPECT_FALSE(realtime.take().empty());
    EXPECT_EQ(light.nativeStatus(), "ready");
    EXPECT_EQ(light.nativeEffects().size(), 2u);
    // A new address in native mode: list and status cleared, a new setup at once.
    settings.wled_mode = 2;
    frame(light, settings);
    ASSERT_TRUE(runUntil(light, settings, [&] { return light.nativeStatus() == "ready"; }));
    settings.wled_host = "127.0.0.4";
    frame(light, settings);
    EXPECT_EQ(light.nativeStatus(), "setup");
    EXPECT_TRUE(light.nativeEffects().empty());
    ASSERT_TRUE(runUntil(light, settings, [&] { return light.nativeStatus() == "unreachable"; }));
}

TEST_F(WledDeviceTest, NativeSetupSteps) {
    // Ids are positions in this list. "Solid" has no metadata and drops out; the flags 1v, 1f and
    // 12v each mark an audio effect.
    const std::string effects = R"(["Solid","Zebra","aurora","2D Plasma"])";
    const std::string fxdata = R"(["","!;!;!;1v","!;!;!;1f","!;!;!;12v"])";
    struct Case {
        const char* what;
        std::function<void(FakeWled&)> script;
        std::string status;
        std::vector<std::string> names;
        std::string postedCfg;  // empty: no POST /json/cfg
        bool effectsAsked;
    };
    const auto both = [&](FakeWled& f) {
        f.json("GET /json/eff", effects);
        f.json("GET /json/fxdata", fxdata);
    };
    // Sorted by byte value: digits come before capitals and capitals before small letters, so
    // "Zebra" precedes "aurora".
    const std::vector<std::string> sorted{"2D Plasma", "Zebra", "aurora"};
    const std::vector<Case> cases = {
        {"cfg 404", [](FakeWled& f) { f.set("GET /json/cfg", test::answer(404, "text/plain", "x")); }, "unreachable", {}, "", false},
        {"cfg not JSON", [](FakeWled& f) { f.json("GET /json/cfg", "<html>"); }, "unreachable", {}, "", false},
        {"no module", [](FakeWled& f) { f.json("GET /json/cfg", R"({"um":{}})"); }, "noaudio", {}, "", false},
        {"old version",
         [&](FakeWled& f) {
             // Mode 1 does not count as receiving. Version 0.14.4 is given mode 2, whereas the
             // next case's 0.15.0 gets mode 6.
             f.json("GET /json/cfg", R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":1}}}})");
             f.json("GET /json/info", R"({"ver":"0.14.4"})");
             f.json("POST /json/cfg", "{}");
             both(f);
         },
         "ready", sorted, R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":2}}}})", true},
        {"new version, module off",
         [&](FakeWled& f) {
             // The mode is already right here, but the module is off, and that alone is enough for
             // a POST.
             f.json("GET /json/cfg", R"({"um":{"AudioReactive":{"enabled":false,"sync":{"mode":6}}}})");
             f.json("GET /json/info", R"({"ver":"0.15.0"})");
             f.json("POST /json/cfg", "{}");
             both(f);
         },
         "ready", sorted, R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":6}}}})", true},
        {"already receiving",
         [&](FakeWled& f) {
             // Mode 2 is left alone even on 0.15.0: a controller that already receives is not
             // moved to mode 6.
             f.json("GET /json/cfg", R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":2}}}})");
             f.json("GET /json/info", R"({"ver":"0.15.0"})");
             both(f);
         },
         "ready", sorted, "", true},
        {"change refused",
         [&](FakeWled& f) {
             // No info route is scripted, so the version is unknown and the posted mode falls back
             // to 2. The refused POST ends the setup before the effect lists are asked for.
             f.json("GET /json/cfg", R"({"um":{"AudioReactive":{}}})");
             f.set("POST /json/cfg", test::answer(500, "text/plain", "x"));
             both(f);
         },
         "unreachable", {}, R"({"um":{"AudioReactive":{"enabled":true,"sync":{"mode":2}}}})", false},
        {"no fxdata",
         [&](FakeWled& f) {
             // A missing "enabled" does not lead to a POST as long as the mode is a receiving one.
             // Without fxdata the audio effects cannot be told apart, so the list stays empty
             // although the status is "ready".
             f.json("GET /json/cfg", R"({"um":{"AudioReactive":{"sync":{"mode":6}}}})");
             f.json("GET /json/eff", effects);
         },
         "ready", {}, "", true},
    };
    for (const Case& c : cases) {
        wled.clear();
        // wled.clear() keeps the request log, so the mark separates this case's requests from
        // those of the cases before.
        const size_t mark = wled.requests().size();
        c.script(wled);
        const wled::SetupResult result = wled::nativeSetup(kDevice);
        EXPECT_EQ(result.status, c.status) << c.what;
        std::vector<std::string> names;
        for (const auto& effect : result.effects) names.push_back(effect.name);
        EXPECT_EQ(names, c.names) << c.what;
        const auto posts = wled.requests("POST /json/cfg", mark);
        if (c.postedCfg.empty()) {
            EXPECT_TRUE(posts.empty()) << c.what;
        } else {
            ASSERT_EQ(posts.size(), 1u) << c.what;
            EXPECT_EQ(posts[0].body, c.postedCfg);
            EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
        }
        EXPECT_EQ(!wled.requests("GET /json/eff", mark).empty(), c.effectsAsked) << c.what;
        EXPECT_EQ(!wled.requests("GET /json/fxdata", mark).empty(), c.effectsAsked) << c.what;
    }
}

TEST_F(WledDeviceTest, PumpSendsOnlyTheNewestBody) {
    answerNativeSetup(R"(["Solid","Ripple"])", R"(["","!;!;!;1v"])");
    // The first state POST is answered slowly, so later bodies pile up meanwhile.
    wled.set("POST /json/state", Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "Connection: close\r\n\r\n{}"}, 400});
    RoomLight light;
    Settings settings = stripSettings(30, 2);
    // Leaves "pal" and "col" out of the bodies, so that they differ in brightness alone.
    settings.wled_fx_colors = false;
    ASSERT_TRUE(runUntil(light, settings, [&] { return !wled.requests("POST /json/state").empty(); }));
    const auto first = wled.requests("POST /json/state");
    EXPECT_EQ(first[0].body, R"({"on":true,"bri":204,"seg":{"fx":1}})") << "the first effect by name";
    wled.json("POST /json/state", "{}");
    // 0.7 in single precision times 255 is 178.49999: B = 178.
    for (float brightness : {0.5f, 0.6f, 0.7f}) {
        settings.light_brightness = brightness;
        frame(light, settings);
    }
    EXPECT_EQ(RoomLightProbe::pendingState(light), R"({"on":true,"bri":178,"seg":{"fx":1}})");
    ASSERT_TRUE(runUntil(light, settings, [&] { return wled.requests("POST /json/state").size() >= 2; }));
    // Time and one more frame for a surplus third body to show up before the exact count is
    // checked.
    std::this_thread::sleep_for(100ms);
    frame(light, settings);
    const auto all = wled.requests("POST /json/state");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].body, R"({"on":true,"bri":178,"seg":{"fx":1}})");
}

TEST_F(WledDeviceTest, ColoursAtMostOnceASecondBrightnessAtOnce) {
    answerNativeSetup(R"(["Solid","Ripple"])", R"(["","!;!;!;1v"])");
    RoomLight light;
    Settings settings = stripSettings(30, 2);
    ASSERT_TRUE(runUntil(light, settings, [&] { return wled.requests("POST /json/state").size() == 1; }));
    EXPECT_EQ(wled.requests("POST /json/state")[0].body,
              R"({"on":true,"bri":204,"seg":{"fx":1,"pal":4,"col":[[255,0,0],[0,255,0],[0,0,255]]}})");
    // 0.03 in one channel is no change worth sending, also after more than a second.
    palette[1].r = 0.03f;
    // 45 frames are 1.5 s of simulated time, so the once-a-second limit is over and only the size
    // of the change holds the body back.
    for (int n = 0; n < 45; ++n) frame(light, settings);
    std::this_thread::sleep_for(100ms);
    frame(light, settings);
    EXPECT_EQ(wled.requests("POST /json/state").size(), 1u);
    // 0.05 is: it goes out at once, a second having passed since the last body.
    palette[1].r = 0.05f;
    ASSERT_TRUE(runUntil(light, settings, [&] { return wled.requests("POST /json/state").size() == 2; }));
    EXPECT_EQ(wled.requests("POST /json/state")[1].body,
              R"({"on":true,"bri":204,"seg":{"fx":1,"pal":4,"col":[[255,0,0],[13,255,0],[0,0,255]]}})");
    // A brightness change goes out in the next frame, whatever the timer says.
    settings.light_brightness = 0.81f;
    std::this_thread::sleep_for(50ms);  // the previous POST has ended
    frame(light, settings);
    EXPECT_EQ(RoomLightProbe::pendingState(light), "") << "composed and handed to the pump in the same frame";
    ASSERT_TRUE(runUntil(light, settings, [&] { return wled.requests("POST /json/state").size() == 3; }));
    EXPECT_EQ(wled.requests("POST /json/state")[2].body,
              R"({"on":true,"bri":207,"seg":{"fx":1,"pal":4,"col":[[255,0,0],[13,255,0],[0,0,255]]}})");
}

TEST_F(WledDeviceTest, ANewTitleNeverPicksTheRunningEffect) {
    // Effects 7, 12 and 40 are the audio effects of the list.
    std::string effects = "[";
    std::string fxdata = "[";
    // Only the entries ending in v are audio effects; the others have the same fields without that
    // flag and must not be chosen.
    for (int i = 0; i <= 40; ++i) {
        effects += (i ? ",\"" : "\"") + std::string("Effekt ") + static_cast<char>('A' + i % 26) + std::to_string(i) + "\"";
        fxdata += std::string(i ? "," : "") + (i == 7 || i == 12 || i == 40 ? "\"!;!;!;1v\"" : "\"!;!;!;1\"");
    }
    answerNativeSetup(effects + "]", fxdata + "]");
    RoomLight light;
    Settings settings = stripSettings(30, 2);
    // Being ready is not enough: nativeEffect() is negative until an effect has been chosen, and
    // the comparisons below need a real id.
    ASSERT_TRUE(runUntil(light, settings, [&] { return light.nativeStatus() == "ready" && light.nativeEffect() >= 0; }));
    ASSERT_EQ(light.nativeEffects().size(), 3u);
    // From no title to a first one: the effect stays.
    const int first = light.nativeEffect();
    title = "Erster Titel";
    frame(light, settings);
    EXPECT_EQ(light.nativeEffect(), first);
    std::set<int> chosen;
    // Every later change picks another effect, also a change to no title; the first title after no
    // title keeps it.
    for (int n = 0; n < 60; ++n) {
        const int before = light.nativeEffect();
        // Must be read before title is overwritten, since it describes the title of the frame
        // before. Titles are empty at n = 6, 13, 20 and so on, so n = 7, 14, 21 keep the effect.
        const bool afterEmpty = title.empty();
        title = n % 7 == 6 ? "" : "Titel " + std::to_string(n);
        frame(light, settings);
        if (afterEmpty) {
            EXPECT_EQ(light.nativeEffect(), before) << "title " << n;
        } else {
            EXPECT_NE(light.nativeEffect(), before) << "title " << n;
        }
        chosen.insert(light.nativeEffect());
    }
    // Of the 60 passes 8 follow an empty title, which leaves 52 changes with two candidates each;
    // over these, all three effects must have had their turn.
    EXPECT_EQ(chosen, (std::set<int>{7, 12, 40}));
}

TEST_F(WledDeviceTest, NamesResolveOffTheFrameLoop) {
    RoomLight light;
    Settings settings = stripSettings(30);
    settings.wled_host = "localhost";
    const auto start = std::chrono::steady_clock::now();
    frame(light, settings);
    // The limit covers the first frame, which must return without waiting for the lookup. Unlike
    // an IP address, a name may become active only some frames later.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    ASSERT_TRUE(runUntil(light, settings, [&] { return light.wledActive(); }));
}

TEST_F(WledDeviceTest, AnUnresolvableNameIsWarnedAboutOnce) {
    test::TempDir dir;
    log::openFile(dir / "log.txt");
    RoomLight light;
    // Fails at once and without any network, so the result does not depend on the machine's DNS.
    RoomLightProbe::setResolver(light, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    Settings settings = stripSettings(30);
    settings.wled_host = "strip.invalid";
    // 200 frames are more than 6 s of simulated time and at least 0.2 s of real time, enough for a
    // warning repeated per frame or per second to show up more than once.
    for (int i = 0; i < 200; ++i) {
        frame(light, settings);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(light.wledActive());
    EXPECT_FALSE(RoomLightProbe::ledCountQueried(light));
    const std::string text = test::readFile(dir / "log.txt");
    size_t warnings = 0;
    // Counts the occurrences by searching on from one character past each hit. The text has to
    // match the driver's German message word for word.
    for (size_t at = text.find("WLED: strip.invalid nicht erreichbar"); at != std::string::npos;
         at = text.find("WLED: strip.invalid nicht erreichbar", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(realtime.take().empty());
}

}  // namespace
}  // namespace velm
