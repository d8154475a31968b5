// The phone API's threads against the main thread's port flips and publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Json.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteFixture.h"

namespace velm {
namespace {

// Two phone threads send commands, searches and state reads through handle() and stateJson(), a
// third fetches over the socket, and this thread runs 40 rounds of the main thread's calls beside
// them. The only value asserted is that the phone threads' parsed replies are valid JSON;
// otherwise the test has to finish without a crash or a hang, and a thread sanitizer can watch the
// overlapping accesses.
TEST(RemoteThreadsTest, HandleAndStateRunBesidePortFlipsAndPublishes) {
    test::TempDir dir("remote");
    Library library(dir.path());
    KaraokeIndex karaoke(dir / "karaoke.txt", dir / "lyrics");
    test::setTracks(library, {test::makeTrack("/m/a.mp3", "A", "X", "L", true), test::makeTrack("/m/b.mp3", "B", "Y", "L")});
    RemoteControl control(&library, &karaoke);
    const std::uint16_t base = test::testPortBase();
    control.configure(true, true, base, "tokentokentoken1", true, true, true, true);
    control.setWishLimit(3);

    // The bound port is the main thread's to read; the phone thread is told it.
    std::atomic<std::uint16_t> lanPort{control.server.port};
    std::atomic<bool> stop{false};
    std::atomic<int> badDocuments{0};
    auto phone = [&](int id) {
        net::HttpServer::Request request;
        request.method = "POST";
        request.query["k"] = "tokentokentoken1";
        // The two phone threads send under different remote names, relay:1 and relay:2.
        request.remote = "relay:" + std::to_string(id);
        for (int i = 0; !stop.load(); ++i) {
            request.path = "/api/cmd";
            request.query["a"] = "enqueue";
            request.query["f"] = i % 2 == 0 ? "/m/a.mp3" : "/m/b.mp3";
            control.handle(request);
            request.path = "/api/search";
            request.query["q"] = "a";
            if (!json::parse(control.handle(request).body)) ++badDocuments;
            if (!json::parse(control.stateJson())) ++badDocuments;
        }
    };
    // Hosts that name this computer and one that does not, so the kept addresses are listed again
    // beside the main thread's links.
    auto lan = [&] {
        for (int i = 0; !stop.load(); ++i)
            test::fetch(lanPort.load(), "GET", "/api/state?k=tokentokentoken1", i % 4 == 3 ? "evil.example" : "127.0.0.1");
    };
    std::thread first(phone, 1), second(phone, 2), third(lan);
    for (int round = 0; round < 40; ++round) {
        RemoteState state;
        state.title = "Runde " + std::to_string(round);
        state.queue = {{"A", "X", "/m/a.mp3"}};
        state.upcoming = {"/m/a.mp3"};
        control.publish(std::move(state));
        // From round 1 on, the port differs from the round before (base, base + 5, base, ...). The
        // second flag is set in rounds 0, 3, 6 and so on, the fifth argument in even rounds, so
        // the combination repeats after 6 rounds.
        control.configure(true, round % 3 == 0, static_cast<std::uint16_t>(base + (round % 2) * 5), "tokentokentoken1",
                          round % 2 == 0, true, true, true);
        // Passed on only after configure() has returned. Until then the third thread may still
        // fetch from the former port; it ignores the result, so such a fetch does not fail the
        // test.
        lanPort = control.server.port;
        control.takeCommands();
        control.urls({"192.168.0.2"});
        control.urls();
        control.setRelayRunMark(round % 2 == 0 ? "mark" : "");
        control.activeClients();
        control.wishedBy("/m/a.mp3");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must come before the joins, since the three loops end on this flag alone. After the joins
    // nothing uses control any more and the counter is final.
    stop = true;
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(badDocuments.load(), 0);
}

}  // namespace
}  // namespace velm
