/* miniaudio's implementation with the Opus backend (libopusfile). Vorbis is decoded by the program's own
   backend on libvorbisfile, so no stb_vorbis is compiled in: miniaudio's built-in decoders are WAV,
   FLAC and MP3. */
#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
#include "miniaudio_libopus.h"
