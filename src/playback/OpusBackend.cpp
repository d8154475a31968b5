/*
 * Gives miniaudio two ways to open an Opus stream, through the caller's read, seek and tell
 * callbacks or straight from a path, and one teardown that serves both.
 */
#include "playback/OpusBackend.h"

#include <miniaudio_libopus.h>

namespace velm {
namespace {

ma_result initOpus(void*, ma_read_proc onRead, ma_seek_proc onSeek, ma_tell_proc onTell, void* userData,
                   const ma_decoding_backend_config* config, const ma_allocation_callbacks* allocation,
                   ma_data_source** backend) {
    auto* opus = static_cast<ma_libopus*>(ma_malloc(sizeof(ma_libopus), allocation));
    if (opus == nullptr) return MA_OUT_OF_MEMORY;
    const ma_result result = ma_libopus_init(onRead, onSeek, onTell, userData, config, allocation, opus);
    // miniaudio never calls uninitOpus for a failed open, so the block is freed here and
    // `*backend` stays unset.
    if (result != MA_SUCCESS) {
        ma_free(opus, allocation);
        return result;
    }
    *backend = opus;
    return MA_SUCCESS;
}

// Here the decoder opens the path itself, so ma_libopus_uninit also has to close that file.
ma_result initOpusFile(void*, const char* path, const ma_decoding_backend_config* config,
                       const ma_allocation_callbacks* allocation, ma_data_source** backend) {
    auto* opus = static_cast<ma_libopus*>(ma_malloc(sizeof(ma_libopus), allocation));
    if (opus == nullptr) return MA_OUT_OF_MEMORY;
    const ma_result result = ma_libopus_init_file(path, config, allocation, opus);
    if (result != MA_SUCCESS) {
        ma_free(opus, allocation);
        return result;
    }
    *backend = opus;
    return MA_SUCCESS;
}

void uninitOpus(void*, ma_data_source* backend, const ma_allocation_callbacks* allocation) {
    auto* opus = static_cast<ma_libopus*>(backend);
    // Must come before the free: it releases what the decoder holds but not the struct itself.
    ma_libopus_uninit(opus, allocation);
    ma_free(opus, allocation);
}

// Slots go by position; the nulls are the wide-character path and memory openers.
ma_decoding_backend_vtable g_opusVtable = {initOpus, initOpusFile, nullptr, nullptr, uninitOpus};

}  // namespace

ma_decoding_backend_vtable* opusBackend() {
    return &g_opusVtable;
}

}  // namespace velm
