/* miniaudio's implementation, with the Opus backend (libopusfile) and Vorbis through stb_vorbis:
   Debian's miniaudio package leaves out the bundled stb_vorbis, so Debian's copy is compiled here. */
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#define MINIAUDIO_IMPLEMENTATION
#include "miniaudio.h"
#include "miniaudio_libopus.h"

#undef STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>
