// Ogg Vorbis through libvorbisfile, the reference decoder, as a custom miniaudio decoding backend: the
// decoder and the resource manager read .ogg files through it, with an exact length and exact seeks.
#pragma once

#include <miniaudio.h>

namespace velm {

// The backend's callbacks; lives for the run.
ma_decoding_backend_vtable* vorbisBackend();

}  // namespace velm
