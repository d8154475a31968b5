#include "playback/AudioDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <miniaudio.h>

#include "playback/AacDecoder.h"
#include "playback/DecodingBackends.h"

namespace velm {
namespace {

constexpr ma_uint64 kChunkFrames = 4096;
constexpr ma_uint64 kUnlimited = std::numeric_limits<ma_uint64>::max();

// One open source: either an AAC decoder or a miniaudio decoder, released on every path.
struct OpenSource {
    std::unique_ptr<AacDecoder> aac;  // set for the formats AacDecoder handles
    ma_decoder decoder{};             // the miniaudio path
    bool decoderReady = false;        // decoder needs uninit
    ma_data_source* source = nullptr; // what is read

    OpenSource() = default;
    OpenSource(const OpenSource&) = delete;
    OpenSource& operator=(const OpenSource&) = delete;
    ~OpenSource() {
        if (decoderReady) ma_decoder_uninit(&decoder);
    }
};

bool openSource(OpenSource& open, const std::filesystem::path& path, uint32_t requestedRate,
                uint32_t requestedChannels, const std::atomic<bool>* cancel) {
    // A FIFO or device under a music name would block the decoder's open, where nothing can stop it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    if (AacDecoder::handles(path)) {
        open.aac = AacDecoder::open(path, cancel);
        if (!open.aac) return false;
        open.source = open.aac->dataSource();
        return open.source != nullptr;
    }
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, requestedChannels, requestedRate);
    config.ppCustomBackendVTables = decodingBackends();
    config.customBackendCount = kDecodingBackendCount;
    if (ma_decoder_init_file(path.c_str(), &config, &open.decoder) != MA_SUCCESS) return false;
    open.decoderReady = true;
    open.source = &open.decoder;
    // The file's own format counts, also when the decoder converts it to the requested one.
    ma_uint32 fileChannels = 0;
    ma_uint32 fileRate = 0;
    return ma_data_source_get_data_format(open.decoder.pBackend, nullptr, &fileChannels, &fileRate, nullptr, 0) ==
               MA_SUCCESS &&
           decodableFormat(fileRate, fileChannels);
}

// Seeks to the start frame. A start at or past a known end leaves nothing to decode (some decoders
// refuse such a seek and would otherwise start over from the beginning).
bool seekToStart(ma_data_source* source, ma_uint64 frame) {
    ma_uint64 length = 0;
    if (ma_data_source_get_length_in_pcm_frames(source, &length) == MA_SUCCESS && length > 0 && frame >= length) {
        return false;
    }
    ma_data_source_seek_to_pcm_frame(source, frame);
    return true;
}

// A damaged stream can decode to NaN or infinity; the readers sum and compare samples, so those
// become silence.
void silenceNonFinite(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
}

}  // namespace

bool decodeAudioFile(const std::filesystem::path& path, uint32_t& rate, uint32_t& channels,
                     const DecodeFormatCallback& onFormat, const DecodeChunkCallback& onChunk,
                     double startSeconds, double lengthSeconds, uint32_t requestedRate,
                     uint32_t requestedChannels, const std::atomic<bool>* cancel) {
    OpenSource open;
    if (!openSource(open, path, requestedRate, requestedChannels, cancel)) return false;

    ma_format format = ma_format_unknown;
    ma_uint32 sourceChannels = 0;
    ma_uint32 sourceRate = 0;
    if (ma_data_source_get_data_format(open.source, &format, &sourceChannels, &sourceRate, nullptr, 0) != MA_SUCCESS ||
        format != ma_format_f32 || !decodableFormat(sourceRate, sourceChannels)) {
        return false;
    }
    rate = sourceRate;
    channels = sourceChannels;
    if (onFormat) onFormat(rate, channels);

    if (startSeconds > 0 && !seekToStart(open.source, static_cast<ma_uint64>(std::floor(startSeconds * rate)))) {
        return true;
    }
    ma_uint64 budget = lengthSeconds > 0 ? static_cast<ma_uint64>(std::floor(rate * lengthSeconds)) : kUnlimited;
    if (budget == 0) return true;

    std::vector<float> buffer(static_cast<size_t>(channels) * kChunkFrames, 0.0f);
    for (;;) {
        if (cancel != nullptr && cancel->load()) return false;
        ma_uint64 got = 0;
        const ma_result result =
            ma_data_source_read_pcm_frames(open.source, buffer.data(), std::min(budget, kChunkFrames), &got);
        if (got == 0) return true;
        silenceNonFinite(buffer.data(), static_cast<size_t>(got) * channels);
        if (!onChunk(buffer.data(), static_cast<size_t>(got))) return false;
        if (result != MA_SUCCESS || got >= budget) return true;
        budget -= got;
    }
}

}  // namespace velm
