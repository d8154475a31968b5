// miniaudio's libopus decoder wrapped as a custom decoding backend, so .opus files decode through
// the same decoder and resource manager paths as every other format.
#pragma once

#include <miniaudio.h>

namespace velm {

// The backend's callbacks; lives for the run.
ma_decoding_backend_vtable* opusBackend();

}  // namespace velm
