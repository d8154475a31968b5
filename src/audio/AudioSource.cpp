/*
 * Ties a worker thread's life to this object, whose address the thread captures, so it must stay
 * put.
 */
#include "audio/AudioSource.h"

namespace velm {

AudioSource::AudioSource(Worker workerFunction) : worker(workerFunction) {
    thread = std::jthread([this](std::stop_token stop) { worker(stop, shared); });
}

AudioSource::~AudioSource() {
    if (!thread.joinable()) return;
    thread.request_stop();
    thread.join();
}

}  // namespace velm
