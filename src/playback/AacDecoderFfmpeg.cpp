// AacDecoder on FFmpeg: libavformat demuxes, libavcodec decodes, libswresample converts to interleaved
// 32-bit float at the stream's own rate and channel count.
#include "playback/AacDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "playback/AudioDecoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velm {
namespace {

// AAC needs the frame before the target to rebuild its overlap; two frames of lead make a seek
// deliver the same samples as reading straight through.
constexpr int64_t kSeekPrerollFrames = 4096;

// The demuxers this decoder may use: MP4 and its relatives, and raw ADTS. Guessing from the content
// among all of FFmpeg's would let a playlist or a concatenation script named .m4a open other inputs.
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,aac";
// How long opening and probing, and then each read or seek of the engine, may block on the file.
constexpr auto kOpenLimit = std::chrono::seconds(10);
constexpr auto kReadLimit = std::chrono::seconds(5);

class FfmpegDecoder;

// The data-source base the engine sees, followed by the way back to the decoder.
struct Source {
    ma_data_source_base base;  // must stay first: the callbacks receive its address
    FfmpegDecoder* owner;      // the decoder that owns this record
};

ma_result onRead(ma_data_source* source, void* frames, ma_uint64 count, ma_uint64* read);
ma_result onSeek(ma_data_source* source, ma_uint64 frame);
ma_result onGetDataFormat(ma_data_source* source, ma_format* format, ma_uint32* channels, ma_uint32* rate,
                          ma_channel* map, size_t mapCapacity);
ma_result onGetCursor(ma_data_source* source, ma_uint64* cursor);
ma_result onGetLength(ma_data_source* source, ma_uint64* length);

ma_data_source_vtable g_sourceVtable = {onRead, onSeek, onGetDataFormat, onGetCursor, onGetLength, nullptr, 0};

void quietFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

class FfmpegDecoder final : public AacDecoder {
public:
    explicit FfmpegDecoder(const std::atomic<bool>* cancelFlag) : cancel(cancelFlag) { source.owner = this; }
    ~FfmpegDecoder() override;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    ma_data_source* dataSource() override { return &source.base; }

    bool open(const std::filesystem::path& path);
    ma_result read(float* out, ma_uint64 count, ma_uint64* delivered);
    ma_result seek(ma_uint64 target);

    uint32_t channels = 0;            // the file's channel count
    uint32_t sampleRate = 0;          // the file's sample rate in Hz
    int64_t lengthFrames = 0;         // 0 = unknown
    std::atomic<uint64_t> cursor{0};  // next frame to deliver; read by the UI thread for the position
    bool baseReady = false;           // ma_data_source_init succeeded

private:
    static int interrupted(void* self);
    void allowBlockingFor(std::chrono::steady_clock::duration limit);
    bool openStream(const std::filesystem::path& path);
    bool openCodec();
    bool configureResampler(const AVFrame& input);
    void readLength();
    bool refill();
    bool convert(const AVFrame& input);
    int64_t framePosition(const AVFrame& input) const;

    Source source{};
    AVFormatContext* format = nullptr;     // demuxer
    AVCodecContext* codec = nullptr;       // decoder of the chosen audio stream
    SwrContext* resampler = nullptr;       // to interleaved float
    AVPacket* packet = nullptr;            // reused packet
    AVFrame* frame = nullptr;              // reused decoded frame
    int stream = -1;                       // index of the audio stream
    AVChannelLayout outLayout{};           // output layout, the stream's own
    int resamplerRate = 0;                 // input parameters the resampler was set up for
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    int64_t streamStart = 0;               // stream start time in its time base
    std::vector<float> pending;            // converted frames not yet delivered
    size_t pendingFrames = 0;              // frames held in pending
    size_t pendingOffset = 0;              // frames of pending already delivered
    int64_t pendingStart = 0;              // file position of pending's first frame
    bool inputDone = false;                // the demuxer reached the end and the decoder was told
    const std::atomic<bool>* cancel;       // the caller's cancel flag; may be null
    std::atomic<std::chrono::steady_clock::time_point::rep> deadline{0};  // FFmpeg gives up after it
};

FfmpegDecoder* ownerOf(ma_data_source* source) {
    return reinterpret_cast<Source*>(source)->owner;
}

ma_result onRead(ma_data_source* source, void* frames, ma_uint64 count, ma_uint64* read) {
    return ownerOf(source)->read(static_cast<float*>(frames), count, read);
}

ma_result onSeek(ma_data_source* source, ma_uint64 frame) {
    return ownerOf(source)->seek(frame);
}

ma_result onGetDataFormat(ma_data_source* source, ma_format* format, ma_uint32* channels, ma_uint32* rate,
                          ma_channel* map, size_t mapCapacity) {
    const FfmpegDecoder* decoder = ownerOf(source);
    if (format != nullptr) *format = ma_format_f32;
    if (channels != nullptr) *channels = decoder->channels;
    if (rate != nullptr) *rate = decoder->sampleRate;
    if (map != nullptr) ma_channel_map_init_standard(ma_standard_channel_map_default, map, mapCapacity, decoder->channels);
    return MA_SUCCESS;
}

ma_result onGetCursor(ma_data_source* source, ma_uint64* cursor) {
    *cursor = ownerOf(source)->cursor.load();
    return MA_SUCCESS;
}

ma_result onGetLength(ma_data_source* source, ma_uint64* length) {
    const FfmpegDecoder* decoder = ownerOf(source);
    if (decoder->lengthFrames <= 0) return MA_NOT_IMPLEMENTED;
    *length = static_cast<ma_uint64>(decoder->lengthFrames);
    return MA_SUCCESS;
}

FfmpegDecoder::~FfmpegDecoder() {
    if (baseReady) ma_data_source_uninit(&source.base);
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&resamplerLayout);
}

bool FfmpegDecoder::open(const std::filesystem::path& path) {
    if (!openStream(path)) return false;
    if (!openCodec()) {
        log::warn("AAC: kein Decoder für diese Datei: {}", path.string());
        return false;
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return false;
    readLength();
    ma_data_source_config config = ma_data_source_config_init();
    config.vtable = &g_sourceVtable;
    baseReady = ma_data_source_init(&config, &source.base) == MA_SUCCESS;
    return baseReady;
}

// FFmpeg's interrupt callback: a blocking open, probe or read stops at the deadline or on cancel.
int FfmpegDecoder::interrupted(void* self) {
    const auto* decoder = static_cast<const FfmpegDecoder*>(self);
    if (decoder->cancel != nullptr && decoder->cancel->load()) return 1;
    return std::chrono::steady_clock::now().time_since_epoch().count() > decoder->deadline.load() ? 1 : 0;
}

void FfmpegDecoder::allowBlockingFor(std::chrono::steady_clock::duration limit) {
    deadline.store((std::chrono::steady_clock::now() + limit).time_since_epoch().count());
}

bool FfmpegDecoder::openStream(const std::filesystem::path& path) {
    // Only a regular file: a FIFO or a device would block the open itself, where no deadline reaches.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        log::warn("AAC: Datei lässt sich nicht öffnen ({}): {}", AVERROR(ENOENT), path.string());
        return false;
    }
    // The "file:" prefix and the protocol list keep a file name such as "concat:…" or "http:…" from
    // being taken as a different input; the format list keeps the content from choosing a demuxer
    // that opens further inputs (playlists, scripts).
    const std::string url = "file:" + std::filesystem::absolute(path).string();
    format = avformat_alloc_context();
    if (format == nullptr) return false;
    format->interrupt_callback = AVIOInterruptCB{&FfmpegDecoder::interrupted, this};
    allowBlockingFor(kOpenLimit);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    const int status = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        log::warn("AAC: Datei lässt sich nicht öffnen ({}): {}", status, path.string());
        return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        log::warn("AAC: kein Decoder für diese Datei: {}", path.string());
        return false;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* st = format->streams[stream];
    streamStart = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return true;
}

bool FfmpegDecoder::openCodec() {
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr) return false;
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0) return false;
    codec->pkt_timebase = format->streams[stream]->time_base;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    channels = static_cast<uint32_t>(std::max(codec->ch_layout.nb_channels, 0));
    sampleRate = static_cast<uint32_t>(std::max(codec->sample_rate, 0));
    if (!decodableFormat(sampleRate, channels)) return false;
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&outLayout, static_cast<int>(channels));
    } else if (av_channel_layout_copy(&outLayout, &codec->ch_layout) < 0) {
        return false;
    }
    return true;
}

void FfmpegDecoder::readLength() {
    // A length estimated from the bit rate (raw AAC) is a guess: better unknown than wrong.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;
    const AVStream* st = format->streams[stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        lengthFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(sampleRate)});
        return;
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        lengthFrames = av_rescale(format->duration, sampleRate, AV_TIME_BASE);
    }
}

bool FfmpegDecoder::configureResampler(const AVFrame& input) {
    const bool same = resampler != nullptr && input.sample_rate == resamplerRate && input.format == resamplerFormat &&
                      av_channel_layout_compare(&input.ch_layout, &resamplerLayout) == 0;
    if (same) return true;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    AVChannelLayout inLayout{};
    if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, input.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &input.ch_layout) < 0) {
        return false;
    }
    const int status = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(sampleRate),
                                           &inLayout, static_cast<AVSampleFormat>(input.format), input.sample_rate,
                                           0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (status < 0 || swr_init(resampler) < 0) {
        swr_free(&resampler);
        return false;
    }
    resamplerRate = input.sample_rate;
    resamplerFormat = input.format;
    return av_channel_layout_copy(&resamplerLayout, &input.ch_layout) >= 0;
}

int64_t FfmpegDecoder::framePosition(const AVFrame& input) const {
    const int64_t pts = input.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return pendingStart + static_cast<int64_t>(pendingFrames);
    return av_rescale_q(pts - streamStart, format->streams[stream]->time_base,
                        AVRational{1, static_cast<int>(sampleRate)});
}

bool FfmpegDecoder::convert(const AVFrame& input) {
    if (!configureResampler(input)) return false;
    const int capacity = swr_get_out_samples(resampler, input.nb_samples);
    if (capacity <= 0) return true;
    const size_t needed = static_cast<size_t>(capacity) * channels;
    if (pending.size() < needed) pending.resize(needed);
    auto* out = reinterpret_cast<uint8_t*>(pending.data());
    const int produced = swr_convert(resampler, &out, capacity, const_cast<const uint8_t**>(input.extended_data),
                                     input.nb_samples);
    if (produced < 0) return false;
    const int64_t position = framePosition(input);
    pendingStart = position;
    pendingFrames = static_cast<size_t>(produced);
    pendingOffset = 0;
    return true;
}

// Decodes until some frames are pending; false at the end of the stream or on a fatal error.
bool FfmpegDecoder::refill() {
    const int64_t nextStart = pendingStart + static_cast<int64_t>(pendingFrames);
    pendingFrames = 0;
    pendingOffset = 0;
    pendingStart = nextStart;
    for (;;) {
        const int received = avcodec_receive_frame(codec, frame);
        if (received == 0) {
            const bool ok = convert(*frame);
            av_frame_unref(frame);
            if (!ok) return false;
            if (pendingFrames > 0) return true;
            continue;
        }
        if (received != AVERROR(EAGAIN) || inputDone) return false;
        if (av_read_frame(format, packet) < 0) {
            inputDone = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        // A damaged packet is skipped; the decoder goes on with the next one.
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
}

ma_result FfmpegDecoder::read(float* out, ma_uint64 count, ma_uint64* delivered) {
    const bool nothingWanted = count == 0;
    allowBlockingFor(kReadLimit);
    // The container's length ends the stream: the encoder's padding after it is not part of the track.
    if (lengthFrames > 0) {
        const uint64_t position = cursor.load();
        const uint64_t end = static_cast<uint64_t>(lengthFrames);
        count = position >= end ? 0 : std::min<ma_uint64>(count, end - position);
    }
    ma_uint64 done = 0;
    while (done < count) {
        if (pendingOffset >= pendingFrames && !refill()) break;
        const size_t take = std::min<size_t>(pendingFrames - pendingOffset, count - done);
        if (out != nullptr) {
            std::copy_n(pending.data() + pendingOffset * channels, take * channels, out + done * channels);
        }
        pendingOffset += take;
        done += take;
    }
    cursor.fetch_add(done);
    if (delivered != nullptr) *delivered = done;
    return nothingWanted || done > 0 ? MA_SUCCESS : MA_AT_END;
}

ma_result FfmpegDecoder::seek(ma_uint64 target) {
    allowBlockingFor(kReadLimit);
    // The lead may reach before the track's start: the encoder's priming packets lie there.
    const int64_t from = static_cast<int64_t>(target) - kSeekPrerollFrames;
    const AVStream* st = format->streams[stream];
    const int64_t timestamp =
        streamStart + av_rescale_q(from, AVRational{1, static_cast<int>(sampleRate)}, st->time_base);
    if (avformat_seek_file(format, stream, INT64_MIN, timestamp, timestamp, 0) < 0 &&
        av_seek_frame(format, stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        return MA_ERROR;
    }
    avcodec_flush_buffers(codec);
    inputDone = false;
    pendingFrames = 0;
    pendingOffset = 0;
    pendingStart = from;
    // Decode forward to the exact frame; frames before it are dropped.
    while (refill()) {
        const int64_t end = pendingStart + static_cast<int64_t>(pendingFrames);
        if (end <= static_cast<int64_t>(target)) continue;
        pendingOffset = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(target) - pendingStart));
        cursor.store(static_cast<uint64_t>(pendingStart) + pendingOffset);
        return MA_SUCCESS;
    }
    // Past the end: nothing is left to read.
    cursor.store(target);
    return MA_SUCCESS;
}

}  // namespace

std::unique_ptr<AacDecoder> AacDecoder::open(const std::filesystem::path& path, const std::atomic<bool>* cancel) {
    quietFfmpeg();
    auto decoder = std::make_unique<FfmpegDecoder>(cancel);
    if (!decoder->open(path)) return nullptr;
    return decoder;
}

}  // namespace velm
