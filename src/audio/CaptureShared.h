// What one sound source shares with the analysis: three sample rings (mono mix, left, right) and a
// little state. Exactly one thread writes; the main thread reads without locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "audio/SampleRing.h"

namespace velm {

inline constexpr std::size_t kRingLength = 32768;
using CaptureRing = SampleRing<kRingLength>;

inline constexpr int kStatusStarting = 0;
inline constexpr int kStatusRunning = 1;
inline constexpr int kStatusFailed = 2;

struct CaptureShared {
    CaptureRing mono;   // mean of all channels
    CaptureRing left;   // channel 0
    CaptureRing right;  // channel 1; a one-channel source writes its signal into all three
    std::atomic<std::uint32_t> sampleRate{48000};  // set by the writer once it knows the rate
    std::atomic<bool> stereo{false};               // the source has more than one channel
    std::atomic<int> status{kStatusStarting};      // starting, running or failed
    mutable std::mutex mutex;                      // guards sourceName only
    std::string sourceName;                        // shown in the interface, e.g. "Demo-Signal"

    void setSourceName(std::string name);
    std::string currentSourceName() const;
};

// Appends frames of interleaved samples (channels floats each) to the three rings: mono gets the
// channel mean, left channel 0, right channel 1 (or channel 0 for one channel). Safe on a real-time
// thread: no allocation, no lock. Null data, zero frames or zero channels change nothing.
void pushInterleaved(CaptureShared& shared, const float* data, std::size_t frames, std::size_t channels);

}  // namespace velm
