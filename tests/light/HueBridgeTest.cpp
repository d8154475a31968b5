// The Hue side of the room-light driver against a stand-in bridge on 127.0.0.3:80 (the bridge's
// fixed port) and a stand-in discovery service on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "light/RoomLight.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace velm {

// Reaches the discovery through a base address of the test's choosing, and the inner Hue state.
struct RoomLightProbe {
    static void discover(RoomLight& light, const std::string& url, int seconds) { light.startHueDiscovery(url, seconds); }
    static std::vector<hue::HueTarget> targets(const RoomLight& light) { return light.hue_.targets(); }
    // Counts sender threads that were told to stop but are not joined yet; the stop test expects
    // this to fall back to 0.
    static size_t stoppingThreads(const RoomLight& light) { return light.hue_.stoppingThreads(); }
    // Counts tasks that a newer one has replaced and that have not been cleared away yet.
    static size_t replacedTasks(const RoomLight& light) { return light.hueTask_.retiredCount(); }
};

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::Reply;

constexpr const char* kBridge = "127.0.0.3";
// Letters, digits and hyphens pass the driver's check of user names; a slash would be refused, as
// the tests below show.
constexpr const char* kUser = "velm-Test-user-0123456789";

// The time is taken when the bridge handles the request, on the steady clock, so the difference
// between two entries is the pause seen at the receiving end.
struct Put {
    std::string path;
    std::string body;
    Clock::time_point at;
};

// A stand-in bridge: pairing answers in turn, a lights object, and every lamp PUT recorded with its time.
class FakeBridge {
public:
    // The handler runs on the server's threads and uses the members through this, so they must be
    // constructed before the server starts. Declaring server_ last ensures that as well.
    explicit FakeBridge(Reply putReply = test::answer(200, "application/json", "[]"))
        : putReply_(std::move(putReply)),
          server_([this](const ReceivedRequest& r) { return reply(r); }, kBridge, 80) {}

    bool listening() const { return server_.port() == 80; }
    // Answers are used up from the front, but the last one stays and repeats. With two entries,
    // the first request gets the first and every later one gets the second. Without entries,
    // pairing requests fall through to the 404.
    void pairAnswers(std::vector<std::string> answers) {
        std::lock_guard lock(mutex_);
        pairAnswers_ = std::move(answers);
    }
    void lights(Reply reply) {
        std::lock_guard lock(mutex_);
        lights_ = std::move(reply);
    }
    // Returns a copy made under the lock, since the server threads may append while a test walks
    // through the list.
    std::vector<Put> puts() const {
        std::lock_guard lock(mutex_);
        return puts_;
    }
    std::vector<ReceivedRequest> requests() const { return server_.requests(); }

private:
    // Runs for each request with the mutex held, so a test can change the answers while the driver
    // is already sending. Whatever matches no rule gets an HTML 404.
    Reply reply(const ReceivedRequest& r) {
        std::lock_guard lock(mutex_);
        if (r.method == "POST" && r.path == "/api" && !pairAnswers_.empty()) {
            const std::string body = pairAnswers_.front();
            if (pairAnswers_.size() > 1) pairAnswers_.erase(pairAnswers_.begin());
            return test::answer(200, "application/json", body);
        }
        if (r.method == "GET" && r.path == std::string("/api/") + kUser + "/lights") return lights_;
        if (r.method == "PUT") {
            // The PUT is recorded before its reply goes out, so a request whose reply hangs still
            // counts.
            puts_.push_back(Put{r.path, r.body, Clock::now()});
            return putReply_;
        }
        return test::answer(404, "text/html", "<html>Not Found</html>");
    }

    mutable std::mutex mutex_;
    Reply putReply_;
    std::vector<std::string> pairAnswers_;
    Reply lights_ = test::answer(404, "text/html", "");
    std::vector<Put> puts_;
    LoopbackServer server_;  // last: its threads end before the state above goes
};

// Polls every 2 ms, because the driver hands its results over through takeHueResult instead of
// blocking. An empty return means nothing arrived within the limit, so callers assert on it before
// reading the result.
std::optional<RoomLight::HueResult> awaitResult(RoomLight& light, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (auto result = light.takeHueResult()) return result;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

Settings hueSettings(const std::string& lights, const std::string& user = kUser) {
    Settings s;
    s.light_hue = true;
    s.hue_bridge = kBridge;
    s.hue_user = user;
    s.hue_lights = lights;
    s.light_brightness = 1.0f;
    return s;
}

// Frames of the room-light step for the given time, with a loud red picture.
void runFrames(RoomLight& light, const Settings& settings, std::chrono::milliseconds time, bool computeTargets = true) {
    // The input keeps a pointer to this frame, so it has to outlive every update call in the loop.
    AudioFrame audio;
    audio.level = 1.0f;
    audio.beatPulse = 1.0f;
    RoomLight::Input input;
    input.audio = &audio;
    input.vizColors = {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
    input.dt = 1.0f / 60.0f;
    const auto end = Clock::now() + time;
    // At least one frame runs, whatever the time given. Each step adds 1/60 s to the input time
    // but sleeps only 5 ms, so the picture's clock can run up to about three times faster than the
    // real one.
    do {
        light.configure(settings);
        // With computeTargets off, only configure runs, and the lamps keep the targets they had
        // when their thread started.
        if (computeTargets) light.update(input);
        input.time += input.dt;
        std::this_thread::sleep_for(5ms);
    } while (Clock::now() < end);
}

std::vector<std::string> lampsOf(const std::vector<Put>& puts) {
    std::vector<std::string> lamps;
    for (const Put& put : puts) lamps.push_back(put.path);
    return lamps;
}

std::string path(const char* id) { return std::string("/api/") + kUser + "/lights/" + id + "/state"; }

TEST(HueBridgeTest, PairingNeedsTheButton) {
    FakeBridge bridge;
    ASSERT_TRUE(bridge.listening());
    // Error type 101 must turn into "button", which tells the user to press the button and try
    // again. The second answer carries the new user name.
    bridge.pairAnswers({R"([{"error":{"type":101,"address":"","description":"link button not pressed"}}])",
                        std::string(R"([{"success":{"username":")") + kUser + "\"}}]"});
    RoomLight light;
    light.pairHue(kBridge);
    auto result = awaitResult(light);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "button");
    EXPECT_EQ(result->user, "");
    light.pairHue(kBridge);
    result = awaitResult(light);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "");
    EXPECT_EQ(result->user, kUser);
    const auto requests = bridge.requests();
    // Two requests for two pairHue calls: the driver does not repeat the refused attempt by
    // itself.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, R"({"devicetype":"velmoria#pc"})");
    // Nothing answers at another address: "unreachable".
    light.pairHue("127.0.0.5");
    result = awaitResult(light);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "unreachable");
}

TEST(HueBridgeTest, LampList) {
    FakeBridge bridge;
    ASSERT_TRUE(bridge.listening());
    RoomLight light;
    struct Case {
        Reply reply;
        std::vector<std::pair<std::string, std::string>> lamps;
        std::string error;
    };
    // A lamp without a name stays in the list with an empty one. An error array sent with status
    // 200 gives an empty list and no error, while status 403 counts as "unreachable". The chunked
    // answer is cut inside the key "name", so it can be parsed only after the chunks are joined.
    const std::vector<Case> cases = {
        {test::answer(200, "application/json", R"({"3":{"name":"Sofa"},"5":{},"7":{"name":"Fenster"}})"),
         {{"3", "Sofa"}, {"5", ""}, {"7", "Fenster"}}, ""},
        {test::answer(200, "application/json", R"([{"error":{"type":1,"description":"unauthorized user"}}])"), {}, ""},
        {test::chunkedAnswer("application/json", {R"({"1":{"na)", R"(me":"Decke"}})"}), {{"1", "Decke"}}, ""},
        {test::answer(403, "application/json", "{}"), {}, "unreachable"},
    };
    for (const Case& c : cases) {
        bridge.lights(c.reply);
        light.listHueLights(kBridge, kUser);
        const auto result = awaitResult(light);
        ASSERT_TRUE(result);
        std::vector<std::pair<std::string, std::string>> lamps;
        for (const auto& lamp : result->lights) lamps.emplace_back(lamp.id, lamp.name);
        EXPECT_EQ(lamps, c.lamps);
        EXPECT_EQ(result->error, c.error);
    }
    // A user name that would change the path never reaches the bridge.
    const size_t before = bridge.requests().size();
    // The driver still reports a result for the refused name, so a caller waiting for one is not
    // left hanging. The unchanged request count shows that the check comes before any connection.
    light.listHueLights(kBridge, "x/../../config");
    const auto refused = awaitResult(light);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->lights.empty());
    EXPECT_EQ(bridge.requests().size(), before);
}

TEST(HueBridgeTest, LampsAreSentInTurnWithPauses) {
    test::TempDir dir;
    log::openFile(dir / "log.txt");
    FakeBridge bridge;
    ASSERT_TRUE(bridge.listening());
    RoomLight light;
    // The empty entry between the commas is skipped, so lamps 3 and 5 alternate without a gap:
    // even positions go to 3, odd ones to 5.
    const Settings settings = hueSettings("3,,5");
    runFrames(light, settings, 800ms);
    EXPECT_TRUE(light.hueActive());
    const std::vector<Put> puts = bridge.puts();
    // With pauses of at least 100 ms, 800 ms leave room for about eight requests; asking for four
    // tolerates a slow machine.
    ASSERT_GE(puts.size(), 4u);
    for (size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(puts[i].path, path(i % 2 == 0 ? "3" : "5")) << i;
        if (i > 0) {
            EXPECT_GE(puts[i].at - puts[i - 1].at, 100ms) << i;
        }
    }
    // A loud red picture at full brightness.
    EXPECT_EQ(puts.back().body, R"({"on":true,"xy":[0.6401,0.3300],"bri":254,"transitiontime":1})");
    for (const hue::HueTarget& target : RoomLightProbe::targets(light)) EXPECT_EQ(target.bri, 254);
    // The user name is a credential: it never reaches the log.
    EXPECT_EQ(test::readFile(dir / "log.txt").find(kUser), std::string::npos);
}

TEST(HueBridgeTest, ReorderingRestartsWithTheFirstLamp) {
    FakeBridge bridge;
    ASSERT_TRUE(bridge.listening());
    RoomLight light;
    runFrames(light, hueSettings("3,5"), 300ms);
    // Without target updates, the restarted thread sends the default targets: they tell its requests apart
    // from one the old thread may still have had in flight.
    const size_t mark = bridge.puts().size();
    runFrames(light, hueSettings("5,3"), 800ms, false);
    const std::vector<Put> all = bridge.puts();
    std::vector<std::string> restarted;
    // Only requests after the mark that carry the default colour and brightness count. A late one
    // from the old thread would carry the red picture and is left out, so the order 5, 3, 5
    // belongs to the new thread alone.
    for (size_t i = mark; i < all.size(); ++i) {
        if (all[i].body == R"({"on":true,"xy":[0.3000,0.3000],"bri":128,"transitiontime":1})") restarted.push_back(all[i].path);
    }
    ASSERT_GE(restarted.size(), 3u);
    EXPECT_EQ(restarted[0], path("5"));
    EXPECT_EQ(restarted[1], path("3"));
    EXPECT_EQ(restarted[2], path("5"));
}

TEST(HueBridgeTest, NoRequestAfterAStopEvenWhenTheBridgeHangs) {
    for (bool hangs : {false, true}) {
        // Both kinds of bridge are needed: the answering one shows that the sending loop ends, the
        // hanging one that a stop works while a request is still waiting for its reply.
        FakeBridge bridge(hangs ? Reply{{}, 0, true} : test::answer(200, "application/json", "[]"));
        ASSERT_TRUE(bridge.listening());
        RoomLight light;
        Settings settings = hueSettings("3,5");
        runFrames(light, settings, 300ms);
        ASSERT_FALSE(bridge.puts().empty());
        settings.light_hue = false;
        const auto start = Clock::now();
        light.configure(settings);
        EXPECT_LT(Clock::now() - start, 200ms) << "the frame loop does not wait for the thread (a request takes up to 800 ms)";
        EXPECT_FALSE(light.hueActive());
        // Taken after the stop, so that requests which arrived during configure are not counted as
        // late ones.
        const size_t atStop = bridge.puts().size();
        // These 1200 ms outlast the 800 ms a request may take, so a pending one can time out. The
        // frames go on calling configure with the light switched off, and by the end the stopped
        // thread must have been joined.
        runFrames(light, settings, 1200ms);
        // At most the request already on its way arrives after the stop.
        EXPECT_LE(bridge.puts().size(), atStop + 1) << (hangs ? "hanging bridge" : "answering bridge");
        EXPECT_EQ(RoomLightProbe::stoppingThreads(light), 0u) << "the stopped thread is joined once it has ended";
        if (hangs) {
            // The first PUT is still waiting when the stop comes after 300 ms, so no second one
            // may ever follow.
            EXPECT_EQ(bridge.puts().size(), 1u);
        }
    }
}

TEST(HueBridgeTest, CheckedUserAndLampIdsOnly) {
    FakeBridge bridge;
    ASSERT_TRUE(bridge.listening());
    RoomLight bad;
    // A bad user name switches the whole driver off, because it would be part of every path. A bad
    // lamp id, as in the next case, costs only that lamp.
    runFrames(bad, hueSettings("3,5", "user/../../x"), 300ms);
    EXPECT_FALSE(bad.hueActive());
    EXPECT_TRUE(bridge.puts().empty());
    {
        RoomLight skipping;
        // The inner scope destroys this driver before the requests are read, so its thread can add
        // no more while they are compared.
        runFrames(skipping, hueSettings("3,4/../x,5"), 500ms);
    }
    // A set, because each lamp is sent many times and only which lamps were addressed matters
    // here.
    std::set<std::string> lamps;
    for (const std::string& p : lampsOf(bridge.puts())) lamps.insert(p);
    EXPECT_EQ(lamps, (std::set<std::string>{path("3"), path("5")}));
    // Only a comma: active, the thread only pauses.
    RoomLight empty;
    const size_t before = bridge.puts().size();
    runFrames(empty, hueSettings(","), 300ms);
    EXPECT_TRUE(empty.hueActive());
    EXPECT_EQ(bridge.puts().size(), before);
}

// The discovery service stands in on 127.0.0.1; what it answers picks where the program connects.
TEST(HueBridgeTest, DiscoveryStandIn) {
    struct Case {
        Reply reply;
        std::vector<std::string> bridges;
        bool error;
    };
    // This is a valid empty array padded with 70000 spaces, so only its size can make it fail.
    const std::string big = "[" + std::string(70000, ' ') + "]";
    // Only private addresses given as strings are kept: the number, the missing entry and the
    // public address are dropped without spoiling the rest. A lone object instead of an array
    // gives no bridges and no error. The status 500 answer is ignored although its body would be
    // valid.
    const std::vector<Case> cases = {
        {test::answer(200, "application/json",
                      R"([{"id":"a","internalipaddress":"192.168.1.20"},{"internalipaddress":5},{"id":"b"},)"
                      R"({"internalipaddress":"93.184.216.34"},{"internalipaddress":"10.0.0.2"}])"),
         {"192.168.1.20", "10.0.0.2"}, false},
        {test::answer(200, "application/json", R"({"internalipaddress":"192.168.1.20"})"), {}, false},
        {test::answer(200, "application/json", big), {}, true},
        {test::answer(500, "application/json", R"([{"internalipaddress":"192.168.1.20"}])"), {}, false},
    };
    for (const Case& c : cases) {
        LoopbackServer service([&c](const ReceivedRequest&) { return c.reply; });
        RoomLight light;
        RoomLightProbe::discover(light, service.url("/"), 5);
        const auto result = awaitResult(light);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->bridges, c.bridges);
        EXPECT_EQ(!result->error.empty(), c.error) << result->error;
        if (c.error) {
            EXPECT_EQ(result->error, "Antwort zu groß");
        }
    }
}

TEST(HueBridgeTest, AStallingDiscoveryEndsAtItsLimitOrWhenCancelled) {
    // The array is opened but never closed, and data keeps trickling in. A limit on silence alone
    // might never trigger, so the limit has to cover the whole transfer.
    LoopbackServer service([](const ReceivedRequest&) {
        // A head, then a trickle that never ends within the test.
        return Reply{{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[", " ", " ", " ", " ", " ", " "}, 700};
    });
    {
        RoomLight light;
        const auto start = Clock::now();
        // The limit is 1 s and the check allows 3 s, which leaves room for the transfer to notice
        // that its time is up.
        RoomLightProbe::discover(light, service.url("/"), 1);
        const auto result = awaitResult(light, 5s);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->error.empty());
        EXPECT_LT(Clock::now() - start, 3s);
    }
    {
        // Destroying the driver cancels a discovery that would run for 20 s.
        auto light = std::make_unique<RoomLight>();
        RoomLightProbe::discover(*light, service.url("/"), 20);
        // Gives the discovery time to connect, so that the cancel meets a running transfer and not
        // one that has yet to start.
        std::this_thread::sleep_for(200ms);
        const auto start = Clock::now();
        light.reset();
        EXPECT_LT(Clock::now() - start, 3s);
    }
    {
        // A task started over it cancels it too, and nothing waits for it.
        RoomLight light;
        RoomLightProbe::discover(light, service.url("/"), 20);
        // The same head start as above: the new task must replace a discovery that is already
        // under way.
        std::this_thread::sleep_for(200ms);
        const auto start = Clock::now();
        light.pairHue("127.0.0.5");
        // The replaced discovery is kept aside to end by itself: dropping its future would wait for it.
        // (How soon it ends after the cancel depends on the transfer, so no clock can tell a short wait
        // from none; the slot can.)
        EXPECT_EQ(RoomLightProbe::replacedTasks(light), 1u);
        EXPECT_LT(Clock::now() - start, 1s);
        const auto end = Clock::now() + 5s;
        while (RoomLightProbe::replacedTasks(light) > 0 && Clock::now() < end) {
            // The result itself is of no interest here. The calls give the driver its chance to
            // clear away replaced tasks that have ended, as the frame loop would.
            light.takeHueResult();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(RoomLightProbe::replacedTasks(light), 0u);
        // Measured from before the replacement, so it bounds the cancel as a whole: well below the
        // 20 s the discovery was allowed.
        EXPECT_LT(Clock::now() - start, 3s);
    }
}

}  // namespace
}  // namespace velm
