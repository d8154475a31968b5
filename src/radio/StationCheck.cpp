/*
 * Asks stream addresses for an HTTP answer on one worker thread and files each outcome in a shared
 * list. start() fills that list with pending entries and gives the worker its own copy of the
 * addresses; run() then sets the entries under the mutex. `running` falls after the loop ends,
 * which lets the next start() through.
 */
#include "radio/StationCheck.h"

#include "core/Http.h"

namespace velm {

StationCheck::~StationCheck() {
    cancel = true;
    if (worker_.joinable()) worker_.join();
}

void StationCheck::start(std::vector<std::string> addresses) {
    if (running) return;
    cancel = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        results.clear();
        for (const std::string& address : addresses) results.emplace_back(address, Checking);
    }
    running = true;
    // A finished worker stays joinable until joined, and assigning over a joinable std::thread
    // would end the program.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, list = std::move(addresses)]() mutable { run(std::move(list)); });
}

void StationCheck::run(std::vector<std::string> addresses) {
    for (const std::string& address : addresses) {
        if (cancel) break;
        http::Request request;
        request.url = address;
        request.connectTimeout = kConnectSeconds;
        request.lowSpeedTime = kSilenceSeconds;
        request.totalTimeout = kTotalSeconds;
        // Stays false when no answer head arrives, so a failed connection counts as Unreachable.
        bool success = false;
        http::get(
            request,
            [&success](const http::ResponseInfo& info) {
                success = info.status >= 200 && info.status <= 299;
                return false;
            },
            [](std::span<const std::uint8_t>) { return false; }, cancel);
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [entry, result] : results)
            if (entry == address) result = success ? Reachable : Unreachable;
    }
    running = false;
}

}  // namespace velm
