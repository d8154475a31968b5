/*
 * Lets callers through one at a time and spaces the starts of their requests, using a busy flag
 * and the last start time, both guarded by a mutex. A caller waits in short slices, runs its
 * request and then wakes the others. Each service's gate is a static object shared by all threads.
 */
#include "online/RequestGate.h"

#include <algorithm>

namespace velm {
namespace {

// How often a waiting caller looks at its cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

}  // namespace

bool RequestGate::pass(const std::function<void()>& request, const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancel.load()) return false;
        const Clock::time_point now = Clock::now();
        const Clock::time_point due = lastStart_ + spacing_;
        if (!busy_ && now >= due) break;
        const Clock::duration wait = busy_ ? Clock::duration(kCancelPoll) : std::min<Clock::duration>(due - now, kCancelPoll);
        changed_.wait_for(lock, wait);
    }
    busy_ = true;
    lastStart_ = Clock::now();
    // The request runs without the lock, so waiting callers can still wake and see their cancel
    // flags.
    lock.unlock();

    // The gate opens again however the request ends.
    struct Release {
        RequestGate& gate;
        ~Release() {
            {
                std::lock_guard guard(gate.mutex_);
                gate.busy_ = false;
            }
            gate.changed_.notify_all();
        }
    } release{*this};
    request();
    return true;
}

RequestGate& musicBrainzGate() {
    static RequestGate gate(std::chrono::milliseconds(1100));
    return gate;
}

RequestGate& itunesSearchGate() {
    static RequestGate gate(std::chrono::seconds(3));
    return gate;
}

}  // namespace velm
