#include "playback/VorbisBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "playback/AudioDecoding.h"

namespace velm {
namespace {

constexpr int kReadFrames = 4096;  // most frames asked of libvorbisfile per call

// One open Vorbis stream as a miniaudio data source. The bytes come either through miniaudio's
// read/seek/tell callbacks (resource manager, virtual file system) or from a stdio file.
struct VorbisSource {
    ma_data_source_base base{};   // must stay first: miniaudio treats the source as its base
    ma_read_proc onRead = nullptr;  // miniaudio's byte source, when not opened from a path
    ma_seek_proc onSeek = nullptr;
    ma_tell_proc onTell = nullptr;
    void* io = nullptr;           // user data of the three callbacks
    FILE* file = nullptr;         // set instead of the callbacks when opened from a path
    OggVorbis_File vf{};          // libvorbisfile's decoder
    bool vfReady = false;         // vf needs ov_clear
    bool baseReady = false;       // base needs ma_data_source_uninit
    ma_uint32 channels = 0;       // of the first link; a later link in another format ends the stream
    ma_uint32 rate = 0;           // of the first link, in Hz
    ma_uint64 lengthFrames = 0;   // exact, from the granule positions; 0 = unknown (not seekable)
    bool ended = false;           // a link in another format or a fatal error was met
};

size_t ioRead(void* out, size_t size, size_t count, void* user) {
    auto* s = static_cast<VorbisSource*>(user);
    if (size == 0 || count == 0) return 0;
    if (s->file != nullptr) return std::fread(out, size, count, s->file);
    size_t got = 0;
    s->onRead(s->io, out, size * count, &got);
    return got / size;
}

int ioSeek(void* user, ogg_int64_t offset, int whence) {
    auto* s = static_cast<VorbisSource*>(user);
    if (s->file != nullptr) return fseeko(s->file, static_cast<off_t>(offset), whence);
    const ma_seek_origin origin = whence == SEEK_SET   ? ma_seek_origin_start
                                  : whence == SEEK_END ? ma_seek_origin_end
                                                       : ma_seek_origin_current;
    return s->onSeek(s->io, offset, origin) == MA_SUCCESS ? 0 : -1;
}

long ioTell(void* user) {
    auto* s = static_cast<VorbisSource*>(user);
    if (s->file != nullptr) return static_cast<long>(ftello(s->file));
    ma_int64 cursor = 0;
    if (s->onTell == nullptr || s->onTell(s->io, &cursor) != MA_SUCCESS) return -1;
    return static_cast<long>(cursor);
}

bool sameFormat(const vorbis_info* info, const VorbisSource& s) {
    return info != nullptr && info->channels == static_cast<int>(s.channels) && info->rate == static_cast<long>(s.rate);
}

// Length of the leading links that share the first link's format: what read() delivers.
ma_uint64 playableLength(VorbisSource& s) {
    if (!ov_seekable(&s.vf)) return 0;
    ma_uint64 total = 0;
    for (long link = 0; link < ov_streams(&s.vf) && sameFormat(ov_info(&s.vf, static_cast<int>(link)), s); ++link) {
        const ogg_int64_t frames = ov_pcm_total(&s.vf, static_cast<int>(link));
        if (frames < 0) return 0;
        total += static_cast<ma_uint64>(frames);
    }
    return total;
}

ma_result sourceRead(ma_data_source* source, void* out, ma_uint64 count, ma_uint64* read) {
    auto* s = static_cast<VorbisSource*>(source);
    auto* frames = static_cast<float*>(out);
    ma_uint64 done = 0;
    while (done < count && !s->ended) {
        float** pcm = nullptr;
        int link = -1;
        const int want = static_cast<int>(std::min<ma_uint64>(count - done, kReadFrames));
        const long got = ov_read_float(&s->vf, &pcm, want, &link);
        if (got == OV_HOLE) continue;  // a gap in the data: libvorbisfile has skipped it
        // A chained link in another format would not fit the caller's buffer: the track ends there.
        if (got <= 0 || !sameFormat(ov_info(&s->vf, link), *s)) {
            s->ended = true;
            break;
        }
        // miniaudio reads into no buffer to skip frames.
        for (long f = 0; frames != nullptr && f < got; ++f) {
            for (ma_uint32 c = 0; c < s->channels; ++c) frames[(done + f) * s->channels + c] = pcm[c][f];
        }
        done += static_cast<ma_uint64>(got);
    }
    if (read != nullptr) *read = done;
    return done > 0 || count == 0 ? MA_SUCCESS : MA_AT_END;
}

ma_result sourceSeek(ma_data_source* source, ma_uint64 frame) {
    auto* s = static_cast<VorbisSource*>(source);
    if (s->lengthFrames == 0) return MA_INVALID_OPERATION;
    // A target past the end lands on the end, so the sound ends instead of failing to jump.
    const ma_uint64 target = std::min(frame, s->lengthFrames);
    if (ov_pcm_seek(&s->vf, static_cast<ogg_int64_t>(target)) != 0) return MA_ERROR;
    s->ended = target >= s->lengthFrames;
    return MA_SUCCESS;
}

ma_result sourceFormat(ma_data_source* source, ma_format* format, ma_uint32* channels, ma_uint32* rate,
                       ma_channel* map, size_t mapCapacity) {
    const auto* s = static_cast<VorbisSource*>(source);
    if (format != nullptr) *format = ma_format_f32;
    if (channels != nullptr) *channels = s->channels;
    if (rate != nullptr) *rate = s->rate;
    if (map != nullptr) ma_channel_map_init_standard(ma_standard_channel_map_vorbis, map, mapCapacity, s->channels);
    return MA_SUCCESS;
}

ma_result sourceCursor(ma_data_source* source, ma_uint64* cursor) {
    auto* s = static_cast<VorbisSource*>(source);
    const ogg_int64_t position = ov_pcm_tell(&s->vf);
    *cursor = position < 0 ? 0 : static_cast<ma_uint64>(position);
    return position < 0 ? MA_ERROR : MA_SUCCESS;
}

ma_result sourceLength(ma_data_source* source, ma_uint64* length) {
    const auto* s = static_cast<VorbisSource*>(source);
    *length = s->lengthFrames;
    return s->lengthFrames > 0 ? MA_SUCCESS : MA_NOT_IMPLEMENTED;
}

ma_data_source_vtable g_sourceVtable = {sourceRead, sourceSeek, sourceFormat, sourceCursor, sourceLength, nullptr, 0};

void destroy(VorbisSource* s, const ma_allocation_callbacks* allocation) {
    if (s == nullptr) return;
    if (s->vfReady) ov_clear(&s->vf);
    if (s->file != nullptr) std::fclose(s->file);
    if (s->baseReady) ma_data_source_uninit(&s->base);
    s->~VorbisSource();
    ma_free(s, allocation);
}

// True when the stream begins with an Ogg page; the read position is back at the start afterwards.
// Every other format is tried on this backend too: this keeps libvorbisfile from scanning them.
bool startsWithOggPage(VorbisSource& s) {
    char magic[4] = {};
    const bool ogg = ioRead(magic, 1, sizeof magic, &s) == sizeof magic && std::memcmp(magic, "OggS", 4) == 0;
    return ioSeek(&s, 0, SEEK_SET) == 0 && ogg;
}

// Opens the stream set up in s; the result owns nothing on failure beyond what destroy() releases.
ma_result openStream(VorbisSource& s) {
    if (!startsWithOggPage(s)) return MA_INVALID_FILE;
    const ov_callbacks callbacks = {ioRead, ioSeek, nullptr, ioTell};
    if (ov_open_callbacks(&s, &s.vf, nullptr, 0, callbacks) != 0) return MA_INVALID_FILE;
    s.vfReady = true;
    const vorbis_info* info = ov_info(&s.vf, 0);
    if (info == nullptr || !decodableFormat(static_cast<uint64_t>(info->rate), static_cast<uint64_t>(info->channels))) {
        return MA_INVALID_FILE;
    }
    s.channels = static_cast<ma_uint32>(info->channels);
    s.rate = static_cast<ma_uint32>(info->rate);
    s.lengthFrames = playableLength(s);
    // Opening a chained file leaves libvorbisfile reading from its last link: start at the first.
    if (ov_seekable(&s.vf) && ov_pcm_seek(&s.vf, 0) != 0) return MA_INVALID_FILE;
    ma_data_source_config config = ma_data_source_config_init();
    config.vtable = &g_sourceVtable;
    if (ma_data_source_init(&config, &s.base) != MA_SUCCESS) return MA_ERROR;
    s.baseReady = true;
    return MA_SUCCESS;
}

VorbisSource* allocate(const ma_allocation_callbacks* allocation) {
    void* memory = ma_malloc(sizeof(VorbisSource), allocation);
    return memory == nullptr ? nullptr : new (memory) VorbisSource();
}

ma_result finish(VorbisSource* s, ma_result result, const ma_allocation_callbacks* allocation,
                 ma_data_source** backend) {
    if (result != MA_SUCCESS) {
        destroy(s, allocation);
        return result;
    }
    *backend = &s->base;
    return MA_SUCCESS;
}

ma_result initVorbis(void*, ma_read_proc onRead, ma_seek_proc onSeek, ma_tell_proc onTell, void* io,
                     const ma_decoding_backend_config*, const ma_allocation_callbacks* allocation,
                     ma_data_source** backend) {
    if (onRead == nullptr || onSeek == nullptr) return MA_INVALID_ARGS;
    VorbisSource* s = allocate(allocation);
    if (s == nullptr) return MA_OUT_OF_MEMORY;
    s->onRead = onRead;
    s->onSeek = onSeek;
    s->onTell = onTell;
    s->io = io;
    return finish(s, openStream(*s), allocation, backend);
}

ma_result initVorbisFile(void*, const char* path, const ma_decoding_backend_config*,
                         const ma_allocation_callbacks* allocation, ma_data_source** backend) {
    VorbisSource* s = allocate(allocation);
    if (s == nullptr) return MA_OUT_OF_MEMORY;
    s->file = std::fopen(path, "rb");
    return finish(s, s->file == nullptr ? MA_DOES_NOT_EXIST : openStream(*s), allocation, backend);
}

void uninitVorbis(void*, ma_data_source* backend, const ma_allocation_callbacks* allocation) {
    destroy(reinterpret_cast<VorbisSource*>(backend), allocation);
}

ma_decoding_backend_vtable g_vorbisVtable = {initVorbis, initVorbisFile, nullptr, nullptr, uninitVorbis};

}  // namespace

ma_decoding_backend_vtable* vorbisBackend() {
    return &g_vorbisVtable;
}

}  // namespace velm
