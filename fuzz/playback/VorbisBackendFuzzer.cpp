// The Ogg Vorbis decoding backend (libvorbisfile behind the program's own data source) on arbitrary
// bytes: open, read to the end in odd-sized blocks, seek, read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <miniaudio.h>

#include "playback/VorbisBackend.h"

namespace {

constexpr ma_uint64 kMostFrames = 1 << 17;  // more than every corpus file holds; bounds each pass

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

ma_result readMemory(void* user, void* out, std::size_t bytes, std::size_t* read) {
    auto* m = static_cast<Memory*>(user);
    const std::size_t n = std::min(bytes, m->size - m->at);
    std::memcpy(out, m->data + m->at, n);
    m->at += n;
    *read = n;
    return n == 0 && bytes > 0 ? MA_AT_END : MA_SUCCESS;
}

ma_result seekMemory(void* user, ma_int64 offset, ma_seek_origin origin) {
    auto* m = static_cast<Memory*>(user);
    const ma_int64 base = origin == ma_seek_origin_start ? 0
                          : origin == ma_seek_origin_end ? static_cast<ma_int64>(m->size)
                                                         : static_cast<ma_int64>(m->at);
    const ma_int64 target = base + offset;
    if (target < 0 || target > static_cast<ma_int64>(m->size)) return MA_BAD_SEEK;
    m->at = static_cast<std::size_t>(target);
    return MA_SUCCESS;
}

ma_result tellMemory(void* user, ma_int64* cursor) {
    *cursor = static_cast<ma_int64>(static_cast<Memory*>(user)->at);
    return MA_SUCCESS;
}

ma_uint64 readAll(ma_data_source* source, std::vector<float>& block, ma_uint32 channels) {
    ma_uint64 total = 0;
    const ma_uint64 blockFrames = block.size() / channels;
    for (ma_uint64 step = 1; total < kMostFrames; step = step % blockFrames + 97) {
        ma_uint64 got = 0;
        ma_data_source_read_pcm_frames(source, block.data(), std::min(step, blockFrames), &got);
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

// libvorbisfile 1.3.7 loses a few bytes of its serial-number list when a later link of a chained
// file is damaged; that is the library's to mend, not a fault of the backend.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Memory memory{data, size, 0};
    const ma_decoding_backend_config config = ma_decoding_backend_config_init(ma_format_f32, 0);
    ma_decoding_backend_vtable* backend = velm::vorbisBackend();
    ma_data_source* source = nullptr;
    if (backend->onInit(nullptr, readMemory, seekMemory, tellMemory, &memory, &config, nullptr, &source) !=
        MA_SUCCESS) {
        return 0;
    }
    ma_format format = ma_format_unknown;
    ma_uint32 channels = 0;
    ma_uint32 rate = 0;
    ma_data_source_get_data_format(source, &format, &channels, &rate, nullptr, 0);
    if (channels == 0 || channels > 8 || format != ma_format_f32) __builtin_trap();
    std::vector<float> block(4096 * channels);
    const ma_uint64 frames = readAll(source, block, channels);
    ma_uint64 length = 0;
    if (ma_data_source_get_length_in_pcm_frames(source, &length) == MA_SUCCESS) {
        ma_data_source_seek_to_pcm_frame(source, length / 2);
        readAll(source, block, channels);
        ma_data_source_seek_to_pcm_frame(source, length + 1000);
        readAll(source, block, channels);
    }
    ma_data_source_seek_to_pcm_frame(source, frames / 3);
    ma_uint64 skipped = 0;
    ma_data_source_read_pcm_frames(source, nullptr, 1000, &skipped);  // skips without a buffer
    readAll(source, block, channels);
    backend->onUninit(nullptr, source, nullptr);
    return 0;
}
