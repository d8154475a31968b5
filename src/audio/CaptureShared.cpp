/*
 * Turns a source's interleaved samples into the mono, left and right rings, and guards the
 * source's name with a mutex. The sample path never touches that mutex, so reading the name cannot
 * hold up the audio thread.
 */
#include "audio/CaptureShared.h"

#include <algorithm>
#include <utility>

namespace velm {
namespace {

constexpr std::size_t kChunkFrames = 512;

}  // namespace

void CaptureShared::setSourceName(std::string name) {
    std::lock_guard lock(mutex);
    sourceName = std::move(name);
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later rename.
std::string CaptureShared::currentSourceName() const {
    std::lock_guard lock(mutex);
    return sourceName;
}

void pushInterleaved(CaptureShared& shared, const float* data, std::size_t frames, std::size_t channels) {
    if (data == nullptr || channels == 0 || frames == 0) return;
    float mono[kChunkFrames];
    float left[kChunkFrames];
    float right[kChunkFrames];
    const float scale = 1.0f / static_cast<float>(channels);
    const std::size_t rightChannel = channels > 1 ? 1 : 0;
    for (std::size_t done = 0; done < frames;) {
        // Fixed stack buffers avoid allocation, so long input goes through in pieces: 1200 frames
        // become 512, 512 and 176.
        const std::size_t count = std::min(kChunkFrames, frames - done);
        for (std::size_t f = 0; f < count; ++f) {
            const float* frame = data + (done + f) * channels;
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
            mono[f] = sum * scale;
            left[f] = frame[0];
            right[f] = frame[rightChannel];
        }
        shared.mono.write(mono, count);
        shared.left.write(left, count);
        shared.right.write(right, count);
        shared.stereo.store(channels > 1, std::memory_order_relaxed);
        done += count;
    }
}

}  // namespace velm
