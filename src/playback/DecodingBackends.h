// The custom decoding backends every miniaudio decoder and resource manager of the program uses:
// Opus (libopusfile) and Vorbis (libvorbisfile). miniaudio's own decoders cover WAV, FLAC and MP3.
#pragma once

#include <miniaudio.h>

namespace velm {

// The backend list handed to decoder and resource-manager configurations; lives for the run.
ma_decoding_backend_vtable** decodingBackends();
constexpr ma_uint32 kDecodingBackendCount = 2;

}  // namespace velm
