// Keeps the requests of one outside service apart, program-wide: each starts at least a fixed time
// after the previous one started and never while another one runs, whatever thread asks. Both web
// services that rate-limit this program by its user agent (MusicBrainz, the iTunes Search API) are
// reached only through their gate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velm {

class RequestGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestGate(Clock::duration spacing) : spacing_(spacing) {}
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    // Runs `request` once its turn has come and returns true; returns false without running it when
    // the cancel flag is set while waiting (the wait never outlasts the flag by more than ~20 ms).
    bool pass(const std::function<void()>& request, const std::atomic<bool>& cancel);

private:
    const Clock::duration spacing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    Clock::time_point lastStart_{};  // the clock's zero: the first request of a run does not wait
};

// The gate of every MusicBrainz request: 1.1 s between starts, as the service asks of clients.
RequestGate& musicBrainzGate();

// The gate of every iTunes Search API request: 3 s between starts. The service allows about 20
// searches a minute and answers the rest with empty 403 pages, which a batch would take for "no hit".
RequestGate& itunesSearchGate();

}  // namespace velm
