// Records the default microphone as one mono stream into a capture state of its own. The outcome of
// opening the device is in shared.status (1 running, 2 failed); constructing never throws for
// device problems.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/CaptureShared.h"

namespace velm {

class alignas(64) MicCapture {
public:
    // warnOnFailure: log why the microphone is missing; the owner passes false once it has warned.
    MicCapture(std::uint32_t sampleRate, bool warnOnFailure);
    ~MicCapture();
    MicCapture(const MicCapture&) = delete;
    MicCapture& operator=(const MicCapture&) = delete;

    CaptureShared shared;  // only the mono ring is written
    std::uint32_t rate = 48000;  // the requested sample rate

    struct Device;

private:
    std::unique_ptr<Device> device;
};

}  // namespace velm
