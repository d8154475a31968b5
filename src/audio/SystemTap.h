// The system-sound tap: a capture source that follows whatever the computer plays, from any
// program. It captures the current default output, rebuilds when the user switches outputs and
// retries once a second while capture is impossible.
#pragma once

#include <memory>
#include <stop_token>

#include "audio/AudioSource.h"

namespace velm {

// A source whose worker is systemCaptureWorker; status 0 until its first attempt ends.
std::unique_ptr<AudioSource> createSystemCapture();

// Runs until stop is requested and returns within about 50 ms of it.
void systemCaptureWorker(std::stop_token stop, CaptureShared& shared);

}  // namespace velm
