/*
 * Runs a thread that samples the other players about once a second and shares the result with the
 * UI thread. Samples go through publish, which raises the generation only for a record that
 * differs, and poll hands the record over when the caller's generation is another one. Commands
 * travel the other way through a single slot, so a second click before the watcher empties it
 * replaces the first.
 */
#include "playback/SystemMedia.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "playback/SystemMediaWatcher.h"

namespace velm {

namespace {

constexpr double kPositionTolerance = 1.5;  // seconds a published position may drift before it counts
constexpr auto kPassInterval = std::chrono::seconds(1);

double limitedTo(double position, double duration) {
    return duration > 0 && duration < position ? duration : position;
}

}  // namespace

bool SystemMedia::Info::differs(const Info& other) const {
    if (title != other.title || artist != other.artist || album != other.album || source != other.source) return true;
    if (playing != other.playing || artwork.size() != other.artwork.size()) return true;
    if ((position < 0) != (other.position < 0)) return true;
    if (position < 0) return false;
    // A track that simply plays on is not new: compare both positions at this sample's time.
    const double a = limitedTo(position, duration);
    // If the other record says 10 s at stamp 100 and this one 13 s at stamp 103, 10 + 3 gives 13
    // and nothing is new; 40 s would be a jump. A clock that was set back adds nothing.
    double b = other.position;
    if (playing) b += std::max(0.0, stamp - other.stamp);
    b = limitedTo(b, other.duration);
    return std::fabs(a - b) > kPositionTolerance;
}

SystemMedia::SystemMedia() : impl(std::make_unique<Impl>()) {
    Impl* watcher = impl.get();
    impl->thread = std::jthread([watcher](std::stop_token stop) { watcher->run(stop); });
}

SystemMedia::~SystemMedia() {
    // quit is set first so that a pass in progress can see it between two players; destroying impl
    // then joins the thread.
    impl->quit = true;
    impl->thread.request_stop();
    impl->wakeUp();
    impl.reset();
}

bool SystemMedia::poll(Info& info, std::uint64_t& generation) {
    std::lock_guard lock(impl->mutex);
    if (impl->generation == generation) return false;
    info = impl->info;
    generation = impl->generation;
    return true;
}

void SystemMedia::togglePlay() { command(1); }
void SystemMedia::next() { command(2); }
void SystemMedia::previous() { command(3); }

void SystemMedia::command(int which) {
    impl->command = which;
    impl->wakeUp();
}

// --- The watcher ------------------------------------------------------------------------------------

SystemMedia::Impl::~Impl() {
    thread.request_stop();
    wakeUp();
    if (thread.joinable()) thread.join();
}

// Passing through the mutex keeps the notification from falling between the watcher's test of
// command and its sleep, where it would be lost.
void SystemMedia::Impl::wakeUp() {
    { std::lock_guard lock(wakeMutex); }
    wake.notify_all();
}

void SystemMedia::Impl::publish(Info next) {
    std::lock_guard lock(mutex);
    // The comparison is with the published record, not the last sample, so slow drift adds up
    // until it counts.
    if (!next.differs(info)) return;
    info = std::move(next);
    ++generation;
}

void SystemMedia::Impl::run(std::stop_token stop) {
    MediaPlayers players(quit);
    while (!stop.stop_requested()) {
        std::optional<Info> shown = players.sample();
        if (!shown) {
            command = 0;  // a command while no player is shown is dropped
            publish(Info{});
        } else if (const int pending = command.exchange(0); pending != 0) {
            players.send(pending);
            continue;  // the next pass shows the outcome at once
        } else {
            publish(std::move(*shown));
        }
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, stop, kPassInterval, [this] { return command.load() != 0; });
    }
}

}  // namespace velm
