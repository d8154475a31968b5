// A capture source: the shared rings plus the worker thread that fills them (system sound or demo).
// Heap-allocated and owned through a unique_ptr; the destructor stops and joins the worker before
// the rings go away.
#pragma once

#include <stop_token>
#include <thread>

#include "audio/CaptureShared.h"

namespace velm {

class alignas(64) AudioSource {
public:
    using Worker = void (*)(std::stop_token, CaptureShared&);

    // Starts the worker at once; an exception from starting the thread leaves the constructor.
    explicit AudioSource(Worker worker);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    CaptureShared shared;
    Worker worker = nullptr;
    std::jthread thread;
};

}  // namespace velm
