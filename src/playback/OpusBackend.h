// miniaudio's libopus decoder wrapped as a custom decoding backend, so .opus files decode through
// the same decoder and resource manager paths as every other format.
#pragma once

#include <miniaudio.h>

namespace velm {

// The one-entry backend list handed to decoder and resource-manager configurations; lives for the run.
ma_decoding_backend_vtable** opusBackends();
constexpr ma_uint32 kOpusBackendCount = 1;

}  // namespace velm
