// The inside of SystemMedia: the published record, the pending command and the watcher thread, and
// the platform layer that samples the other players (MediaPlayers, one implementation per platform).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "playback/SystemMedia.h"

namespace velm {

// Lives on the watcher thread only. `quit` cancels a running artwork download.
class MediaPlayers {
public:
    explicit MediaPlayers(const std::atomic<bool>& quit);
    ~MediaPlayers();
    MediaPlayers(const MediaPlayers&) = delete;
    MediaPlayers& operator=(const MediaPlayers&) = delete;

    // One pass: the record of the player to show (stamped now, with its artwork), or none.
    std::optional<SystemMedia::Info> sample();
    // 1 play/pause, 2 next, 3 previous, to the player chosen by the last sample.
    void send(int command);

    struct State;
    std::unique_ptr<State> state;
};

struct SystemMedia::Impl {
    ~Impl();
    void run(std::stop_token stop);
    void publish(Info next);
    void wakeUp();

    std::mutex mutex;  // guards info and generation
    Info info;
    std::uint64_t generation = 0;
    std::atomic<int> command{0};  // 0 none, 1 play/pause, 2 next, 3 previous
    std::atomic<bool> quit{false};
    std::mutex wakeMutex;
    std::condition_variable_any wake;
    std::jthread thread;
};

}  // namespace velm
