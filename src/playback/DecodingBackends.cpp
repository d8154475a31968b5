/*
 * Fills one static array on the first call, so the returned pointer stays valid after the function
 * returns.
 */
#include "playback/DecodingBackends.h"

#include "playback/OpusBackend.h"
#include "playback/VorbisBackend.h"

namespace velm {

ma_decoding_backend_vtable** decodingBackends() {
    static ma_decoding_backend_vtable* backends[kDecodingBackendCount] = {opusBackend(), vorbisBackend()};
    return backends;
}

}  // namespace velm
