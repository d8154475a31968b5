// The WLED address is looked up off the frame loop: literals at once, names on a task with back-off.
#include "light/AddressWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velm {
namespace {

// Polls until the running lookup has reported (the resolver runs on a task).
AddressWatch::Event settle(AddressWatch& watch, double now) {
    for (int i = 0; i < 2000 && watch.looking(); ++i) {
        const AddressWatch::Event event = watch.poll(now);
        if (event != AddressWatch::Event::None || !watch.looking()) return event;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return AddressWatch::Event::None;
}

TEST(AddressWatchTest, LiteralIsKnownAtOnce) {
    std::atomic<int> lookups{0};
    AddressWatch watch([&lookups](const std::string&) -> std::optional<std::string> {
        ++lookups;
        return std::nullopt;
    });
    watch.watch("192.168.4.20", 0.0);
    EXPECT_EQ(watch.address(), "192.168.4.20");
    EXPECT_EQ(watch.poll(0.0), AddressWatch::Event::None);
    EXPECT_FALSE(watch.looking());
    EXPECT_EQ(lookups, 0);
}

TEST(AddressWatchTest, FailedNameIsRetriedWithGrowingPausesAndWarnedOnce) {
    std::atomic<int> lookups{0};
    std::atomic<bool> answer{false};
    AddressWatch watch([&](const std::string&) -> std::optional<std::string> {
        ++lookups;
        if (answer) return std::string("10.1.2.3");
        return std::nullopt;
    });
    watch.watch("strip.local", 100.0);
    EXPECT_EQ(watch.address(), "");
    EXPECT_EQ(watch.poll(100.0), AddressWatch::Event::None);  // starts the lookup, does not wait for it
    EXPECT_TRUE(watch.looking());
    EXPECT_EQ(settle(watch, 100.0), AddressWatch::Event::Unreachable);
    double now = 100.0;
    for (double pause : {5.0, 10.0, 20.0, 30.0, 30.0}) {
        EXPECT_DOUBLE_EQ(watch.nextTry(), now + pause);
        EXPECT_EQ(watch.poll(now + pause - 0.1), AddressWatch::Event::None);
        EXPECT_FALSE(watch.looking()) << "no lookup before the pause is over";
        now += pause;
        watch.poll(now);
        ASSERT_TRUE(watch.looking());
        EXPECT_EQ(settle(watch, now), AddressWatch::Event::None) << "warned only once";
    }
    EXPECT_EQ(lookups, 6);
    answer = true;
    now += 30.0;
    watch.poll(now);
    EXPECT_EQ(settle(watch, now), AddressWatch::Event::Resolved);
    EXPECT_EQ(watch.address(), "10.1.2.3");
    // A new name starts again: a warning for its first failure, the first pause 5 s.
    answer = false;
    watch.watch("other.local", now);
    watch.poll(now);
    EXPECT_EQ(settle(watch, now), AddressWatch::Event::Unreachable);
    EXPECT_DOUBLE_EQ(watch.nextTry(), now + 5.0);
}

TEST(AddressWatchTest, ResolverAnswerMustBeALiteral) {
    AddressWatch watch([](const std::string&) -> std::optional<std::string> { return std::string("not an address"); });
    watch.watch("strip.local", 0.0);
    watch.poll(0.0);
    EXPECT_EQ(settle(watch, 0.0), AddressWatch::Event::Unreachable);
    EXPECT_EQ(watch.address(), "");
}

TEST(AddressWatchTest, SystemResolverReadsTheHostsFile) {
    EXPECT_EQ(AddressWatch::systemResolve("localhost").value_or(""), "127.0.0.1");
    EXPECT_EQ(AddressWatch::systemResolve("127.0.0.2").value_or(""), "127.0.0.2");
}

// A host changed while its lookup still runs: the old lookup is left to finish, nothing waits for it.
TEST(AddressWatchTest, ChangingTheHostDoesNotWaitForARunningLookup) {
    std::atomic<bool> release{false};
    AddressWatch watch([&release](const std::string& host) -> std::optional<std::string> {
        if (host == "slow.local") {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::string("10.0.0.1");
    });
    watch.watch("slow.local", 0.0);
    watch.poll(0.0);
    const auto start = std::chrono::steady_clock::now();
    watch.watch("10.0.0.7", 0.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(watch.address(), "10.0.0.7");
    release = true;
}

}  // namespace
}  // namespace velm
