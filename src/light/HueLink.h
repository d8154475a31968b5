// The Hue lamps' side of the room lights: which lamps of which bridge follow the music, their targets
// (computed on the main thread every frame) and the update thread that sends one lamp per turn, with
// a pause after each request. Settings changes restart the thread without waiting for it: a thread
// that is stopping finishes its request in flight on its own and is joined once it has ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "light/HueBridge.h"
#include "light/LightShow.h"

namespace velm {

class HueLink {
public:
    static constexpr int kPutTimeoutMs = 800;
    static constexpr int kPauseMs = 110;

    HueLink() = default;
    HueLink(const HueLink&) = delete;
    HueLink& operator=(const HueLink&) = delete;
    ~HueLink();  // stops every thread and joins it (each ends within one request and no pause)

    // Every frame, main thread: (re)starts or stops the update thread when the Hue settings change.
    void configure(const Settings& settings);
    // Every frame while active, main thread: the lamps' colour points from the palette.
    void computeTargets(const AudioFrame& frame, const LightPalette& palette, float time, float brightness);

    bool active() const { return active_; }
    std::vector<hue::HueTarget> targets() const;
    std::vector<std::string> lampIds() const;
    // Threads that were told to stop and have not been joined yet.
    std::size_t stoppingThreads() const { return retiring_.size(); }

private:
    struct Worker {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void run(Worker& worker);
    void stopWorker();
    void joinFinished();

    mutable std::mutex mutex_;           // guards bridge_, user_, ids_, targets_
    std::condition_variable wake_;       // ends a pause at once when a worker is stopped
    std::string bridge_;
    std::string user_;
    std::vector<std::string> ids_;
    std::vector<hue::HueTarget> targets_;     // as long as ids_
    bool active_ = false;                // main thread only
    std::unique_ptr<Worker> worker_;     // the running update thread
    std::vector<std::unique_ptr<Worker>> retiring_;  // stopped, maybe still in a request
};

}  // namespace velm
