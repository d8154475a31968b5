#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "online/CoverSearch.h"
#include "online/MusicServices.h"
#include "online/RequestGate.h"
#include "online/TagLookup.h"

namespace velm {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Span {
    Clock::time_point start;
    Clock::time_point end;
};

// Runs `count` requests of `work` each through the gate from as many threads at once.
std::vector<Span> passFromThreads(RequestGate& gate, int count, milliseconds work) {
    std::mutex mutex;
    std::vector<Span> spans;
    std::atomic<bool> cancel{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            gate.pass([&] {
                Span span{Clock::now(), {}};
                std::this_thread::sleep_for(work);
                span.end = Clock::now();
                std::lock_guard lock(mutex);
                spans.push_back(span);
            }, cancel);
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return spans;
}

TEST(RequestGateTest, RequestsStartApartAndNeverOverlap) {
    RequestGate gate(milliseconds(200));
    const std::vector<Span> spans = passFromThreads(gate, 3, milliseconds(300));
    ASSERT_EQ(spans.size(), 3u);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        EXPECT_GE(spans[i].start - spans[i - 1].start, milliseconds(200)) << i;
        EXPECT_GE(spans[i].start, spans[i - 1].end) << i;
    }
}

TEST(RequestGateTest, ALateRequestStartsAtOnce) {
    RequestGate gate(milliseconds(100));
    std::atomic<bool> cancel{false};
    gate.pass([] {}, cancel);
    std::this_thread::sleep_for(milliseconds(150));
    const auto asked = Clock::now();
    Clock::time_point started;
    EXPECT_TRUE(gate.pass([&] { started = Clock::now(); }, cancel));
    EXPECT_LT(started - asked, milliseconds(50));
}

TEST(RequestGateTest, CancelEndsTheWaitEarly) {
    RequestGate gate(std::chrono::seconds(30));
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(gate.pass([] {}, cancel));

    // Waiting for the spacing.
    bool ran = false;
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(100));
        cancel = true;
    });
    const auto asked = Clock::now();
    EXPECT_FALSE(gate.pass([&] { ran = true; }, cancel));
    canceller.join();
    EXPECT_FALSE(ran);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
}

TEST(RequestGateTest, CancelEndsTheWaitBehindARunningRequest) {
    RequestGate gate(milliseconds(0));
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::atomic<bool> never{false};
    std::thread holder([&] {
        gate.pass([&] {
            running = true;
            while (!release) std::this_thread::sleep_for(milliseconds(5));
        }, never);
    });
    while (!running) std::this_thread::sleep_for(milliseconds(5));
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(100));
        cancel = true;
    });
    bool ran = false;
    EXPECT_FALSE(gate.pass([&] { ran = true; }, cancel));
    EXPECT_FALSE(ran);
    release = true;
    canceller.join();
    holder.join();
}

// Two tag lookups at once against the stand-ins: the program-wide gates keep MusicBrainz requests
// 1.1 s and iTunes searches 3 s apart, never overlapping, and every request names the program.
TEST(RequestGateTest, TwoLookupsKeepTheServiceGates) {
    test::MusicServices services;
    services.work = milliseconds(150);
    std::vector<std::thread> threads;
    std::atomic<bool> cancel{false};
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] { detail::lookupTagsAt(services.services(), {"Band", "Song", "", 0}, cancel); });
    }
    for (std::thread& thread : threads) thread.join();

    // The server sees the first request late by however long a loaded machine takes to connect, so
    // the second is measured from before both lookups.
    const auto check = [started](const std::vector<test::LoggedRequest>& log, milliseconds spacing) {
        ASSERT_EQ(log.size(), 2u);
        EXPECT_GE(log[1].start - started, spacing);
        EXPECT_GE(log[1].start, log[0].end);
    };
    check(services.logOf("/ws/2/recording"), milliseconds(1100));
    check(services.logOf("/search"), milliseconds(3000));
    for (const test::LoggedRequest& entry : services.log()) {
        EXPECT_EQ(entry.request.header("User-Agent"), "Velmoria/1.7.0 ( https://velmoria.app )");
    }
}

// The radio cover search asks the same iTunes Search API: it waits behind the same gate.
TEST(RequestGateTest, CoverSearchSharesTheItunesGate) {
    test::MusicServices services;
    services.work = milliseconds(150);
    std::atomic<bool> cancel{false};
    const WebEndpoint coverSearch{services.server.url(""), 60, detail::coverSearchService().gate};
    const auto started = std::chrono::steady_clock::now();
    std::thread lookup([&] { detail::lookupTagsAt(services.services(), {"Band", "Song", "", 0}, cancel); });
    std::thread cover([&] { detail::fetchCoverOnlineAt(coverSearch, "Band", "Song", cancel); });
    lookup.join();
    cover.join();
    const std::vector<test::LoggedRequest> searches = services.logOf("/search");
    ASSERT_EQ(searches.size(), 2u);
    // The gate spaces the two searches' starts in the clients; the server sees the first one late by
    // however long a loaded machine takes to connect, so the second is measured from before both.
    EXPECT_GE(searches[1].start - started, milliseconds(3000));
    EXPECT_GE(searches[1].start, searches[0].end);
}

}  // namespace
}  // namespace velm
