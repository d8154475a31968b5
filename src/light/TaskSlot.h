// One slot for a background task of the room lights: the main thread starts it, looks at it with a
// zero-length wait every frame and takes its result when it is there. A task that is replaced while
// it still runs is kept aside until it has ended, because dropping its future would wait for it on
// the main thread; the destructor waits for what still runs (each task is bounded by its time-outs).
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <vector>

namespace velm {

template <typename T>
class TaskSlot {
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Runs task on a thread of its own; a result not taken yet is discarded.
    template <typename Task>
    void start(Task&& task) {
        dropFinished();
        if (future_.valid()) retired_.push_back(std::move(future_));
        future_ = std::async(std::launch::async, std::forward<Task>(task));
    }

    bool empty() const { return !future_.valid(); }
    bool finished() const {
        return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // The result once the task has finished (the slot becomes empty); nothing while it runs. Never blocks.
    std::optional<T> take() {
        dropFinished();
        if (!finished()) return std::nullopt;
        return future_.get();
    }

    // Replaced tasks still running.
    std::size_t retiredCount() const { return retired_.size(); }

private:
    void dropFinished() {
        std::erase_if(retired_, [](const std::future<T>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }

    std::future<T> future_;
    std::vector<std::future<T>> retired_;
};

}  // namespace velm
