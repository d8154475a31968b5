/*
 * Keeps the lamps' targets fresh on the main thread while one worker thread sends them to the
 * bridge, a lamp per turn. configure swaps bridge, user, ids and targets together under mutex_,
 * then retires the old worker and starts another. run copies one lamp's request under that mutex
 * and sends it unlocked, so a slow bridge does not hold up computeTargets.
 */
#include "light/HueLink.h"

#include <chrono>

#include "core/LanClient.h"

namespace velm {

HueLink::~HueLink() {
    stopWorker();
    for (auto& worker : retiring_) worker->thread.join();
}

void HueLink::configure(const Settings& settings) {
    joinFinished();
    // A user name that fails its check would go into request paths: Hue stays off with it.
    const bool wanted = settings.light_hue && !settings.hue_bridge.empty() && !settings.hue_user.empty() &&
                        !settings.hue_lights.empty() && hue::validUser(settings.hue_user);
    std::vector<std::string> ids = hue::lampIds(settings.hue_lights);
    {
        std::lock_guard lock(mutex_);
        if (wanted == active_ && settings.hue_bridge == bridge_ && settings.hue_user == user_ && ids == ids_) return;
        bridge_ = settings.hue_bridge;
        user_ = settings.hue_user;
        // Sized before the move below empties ids, so targets_ and ids_ change together and run
        // can index both with one k.
        targets_.assign(ids.size(), hue::HueTarget{});
        ids_ = std::move(ids);
    }
    stopWorker();
    active_ = wanted;
    if (!active_) return;
    worker_ = std::make_unique<Worker>();
    Worker& worker = *worker_;
    worker.thread = std::thread([this, &worker] { run(worker); });
}

void HueLink::computeTargets(const AudioFrame& frame, const LightPalette& palette, float time, float brightness) {
    if (!active_) return;
    std::lock_guard lock(mutex_);
    const int count = static_cast<int>(targets_.size());
    for (int i = 0; i < count; ++i) {
        float level = 0.0f;
        const Color3 colour = LightShow::lamp(frame, palette, i, count, time, level);
        targets_[static_cast<std::size_t>(i)] = hue::targetFor(colour, level, brightness);
    }
}

std::vector<hue::HueTarget> HueLink::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<std::string> HueLink::lampIds() const {
    std::lock_guard lock(mutex_);
    return ids_;
}

void HueLink::stopWorker() {
    if (!worker_) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot test the flag, miss the notify and then sleep
        // out its pause.
        worker_->stop = true;
    }
    wake_.notify_all();
    // Only the pointer moves: the Worker stays at its address, which its thread still refers to.
    retiring_.push_back(std::move(worker_));
}

void HueLink::joinFinished() {
    std::erase_if(retiring_, [](const std::unique_ptr<Worker>& worker) {
        if (!worker->done) return false;
        // done is the last thing run sets, so this join hardly waits.
        worker->thread.join();
        return true;
    });
}

void HueLink::run(Worker& worker) {
    std::size_t turn = 0;
    while (true) {
        std::string bridge;
        std::string path;
        std::string body;
        {
            std::lock_guard lock(mutex_);
            // Checked under the mutex that configure takes to stop: no request after a stop.
            if (worker.stop) break;
            if (!ids_.empty()) {
                // With three lamps turn goes 1, 2, 3 and wraps to 0; the modulo also holds when
                // the list has become shorter.
                const std::size_t k = turn % ids_.size();
                path = hue::lampPath(user_, ids_[k]);
                body = hue::lampBody(targets_[k]);
                bridge = bridge_;
                turn = k + 1;
            }
        }
        if (!path.empty()) net::lanRequest(bridge, hue::kBridgePort, "PUT", path, body, kPutTimeoutMs);
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(kPauseMs), [&worker] { return worker.stop.load(); })) break;
    }
    worker.done = true;
}

}  // namespace velm
