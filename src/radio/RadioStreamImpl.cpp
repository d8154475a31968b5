#include "radio/RadioStreamImpl.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/Log.h"

namespace velm {
namespace {

constexpr uint64_t kStartBytes = 16384;                   // received before a decoder is tried
constexpr uint64_t kInitLimit = 1 << 20;                  // bytes read for a decoder before giving up
constexpr ma_uint32 kBlockFrames = 2048;                  // decoded per step
constexpr ma_uint32 kCopyFrames = 4096;                   // ring piece on the audio thread
constexpr size_t kLiveReadBytes = 2048;                   // one archive read: more than any frame and a header
constexpr size_t kSkipBytes = 4096;                       // archive piece when seeking forward
constexpr ma_uint32 kRingSeconds = 8;
constexpr double kPlayAfterSeconds = 1.5;
constexpr double kMeasureAfterSeconds = 4.0;
constexpr auto kStartPoll = std::chrono::milliseconds(20);
constexpr auto kRingFullPoll = std::chrono::milliseconds(10);

bool jumpPending(const DecoderInput& in) {
    return in.seekTarget->load() >= 0;
}

int64_t ticksNow() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Marks the start of a wait for the network, unless one is already running.
void markStarved(std::atomic<int64_t>& since) {
    int64_t notWaiting = 0;
    since.compare_exchange_strong(notWaiting, ticksNow());
}

// Reads the next bytes of the archive into the frame walk; false at the end (archive closed, stop).
bool readMore(DecoderInput& in) {
    if (in.archivePos >= in.archive->end()) markStarved(*in.starvedSince);
    uint8_t piece[kLiveReadBytes];
    const uint64_t from = in.archivePos;
    const size_t got = in.archive->read(in.archivePos, piece, *in.stop);
    if (got == 0) return false;
    // The bytes may start later than asked when the archive dropped the oldest meanwhile.
    const uint64_t start = in.archivePos - got;
    if (start != from) in.frames.skipTo(start);
    in.frames.feed({piece, got});
    in.readPos->store(in.decoderOffset());
    return true;
}

// Gives the decoder up to `wanted` bytes of this run's frames, reading from the archive until the walk
// passes some on; 0 at the run's end: a new kind of frames comes next, a jump is pending, the stream
// ends, or a decoder has not started within kInitLimit bytes (a body without MP3 frames, or with
// frames it cannot decode).
size_t fetch(DecoderInput& in, uint8_t* destination, size_t wanted) {
    for (;;) {
        // A decoder that has not started within kInitLimit bytes never will (and head keeps them all).
        if (!in.initDone && in.fetched() >= kInitLimit) return 0;
        if (in.initDone && jumpPending(in)) return 0;
        const size_t waiting = in.frames.waiting();
        if (waiting >= std::min(wanted, in.frames.syncBytes()) || (waiting > 0 && in.frames.kindChanges())) break;
        if (in.frames.kindEnds()) return 0;
        if (!readMore(in)) {
            if (waiting == 0) return 0;
            break;
        }
    }
    const size_t got = in.frames.take({destination, wanted});
    in.readPos->store(in.decoderOffset());
    if (!in.initDone) in.head.insert(in.head.end(), destination, destination + got);
    in.given += got;
    in.pos += got;
    return got;
}

ma_result decoderRead(ma_decoder* decoder, void* out, size_t wanted, size_t* delivered) {
    auto& in = *static_cast<DecoderInput*>(decoder->pUserData);
    auto* destination = static_cast<uint8_t*>(out);
    size_t served = 0;
    if (in.caching && in.pos < in.given) {
        const size_t n = std::min<size_t>(wanted, in.given - in.pos);
        std::memcpy(destination, in.head.data() + in.pos, n);
        in.pos += n;
        served = n;
    }
    if (in.initDone && in.caching && in.pos >= in.given) {
        in.caching = false;
        std::vector<uint8_t>().swap(in.head);
    }
    // The walk passes on whole frames, so the decoder's buffer never ends inside one (the MP3 decoder
    // drops a buffer that ends inside its only frame). Reads of at most 2 KiB (or what finds the sync
    // of free-format frames) keep its look-ahead near kLookAhead, so titles and the heard position
    // follow the audio right after a jump too.
    const size_t limit = std::max(kLiveReadBytes, in.frames.syncBytes());
    if (served < wanted) served += fetch(in, destination + served, std::min(wanted - served, limit));
    *delivered = served;
    return served == 0 ? MA_AT_END : MA_SUCCESS;
}

ma_result decoderSeek(ma_decoder* decoder, ma_int64 offset, ma_seek_origin origin) {
    auto& in = *static_cast<DecoderInput*>(decoder->pUserData);
    if (origin == ma_seek_origin_end) return MA_NOT_IMPLEMENTED;
    const ma_int64 target = origin == ma_seek_origin_current ? static_cast<ma_int64>(in.pos) + offset : offset;
    if (target < 0) return MA_INVALID_ARGS;
    const auto wanted = static_cast<uint64_t>(target);
    if (wanted <= in.given) {
        if (in.caching) {
            in.pos = wanted;
            return MA_SUCCESS;
        }
        return wanted == in.pos ? MA_SUCCESS : MA_NOT_IMPLEMENTED;
    }
    in.pos = in.given;
    uint8_t scratch[kSkipBytes];
    while (in.pos < wanted) {
        if (fetch(in, scratch, std::min<uint64_t>(kSkipBytes, wanted - in.pos)) == 0) return MA_AT_END;
    }
    return MA_SUCCESS;
}

ma_result onRead(ma_data_source* source, void* out, ma_uint64 wanted, ma_uint64* read) {
    RadioStream::Impl& impl = *static_cast<RadioStream::Impl::Source*>(source)->owner;
    auto* destination = static_cast<float*>(out);
    ma_uint64 copied = 0;
    while (copied < wanted) {
        ma_uint32 piece = static_cast<ma_uint32>(std::min<ma_uint64>(wanted - copied, kCopyFrames));
        void* frames = nullptr;
        if (ma_pcm_rb_acquire_read(&impl.ring, &piece, &frames) != MA_SUCCESS || piece == 0) break;
        std::memcpy(destination + copied * 2, frames, size_t{piece} * 2 * sizeof(float));
        ma_pcm_rb_commit_read(&impl.ring, piece);
        copied += piece;
    }
    impl.framesPlayed.fetch_add(copied);
    if (copied < wanted) {
        std::fill(destination + copied * 2, destination + wanted * 2, 0.0f);
        impl.underrunFlag->store(true);
    }
    *read = wanted;
    return MA_SUCCESS;
}

ma_result onSeek(ma_data_source*, ma_uint64) {
    return MA_NOT_IMPLEMENTED;
}

ma_result onGetFormat(ma_data_source* source, ma_format* format, ma_uint32* channels, ma_uint32* rate,
                      ma_channel* map, size_t mapCapacity) {
    const RadioStream::Impl& impl = *static_cast<RadioStream::Impl::Source*>(source)->owner;
    *format = ma_format_f32;
    *channels = 2;
    *rate = impl.sampleRate.load();
    ma_channel_map_init_standard(ma_standard_channel_map_default, map, mapCapacity, 2);
    return MA_SUCCESS;
}

ma_result onGetCursor(ma_data_source*, ma_uint64* cursor) {
    *cursor = 0;
    return MA_NOT_IMPLEMENTED;
}

ma_result onGetLength(ma_data_source*, ma_uint64* length) {
    *length = 0;
    return MA_NOT_IMPLEMENTED;
}

}  // namespace

const ma_data_source_vtable RadioStream::Impl::kVtable = {onRead, onSeek, onGetFormat, onGetCursor, onGetLength,
                                                          nullptr, 0};

uint32_t RadioStream::Impl::bufferedFrames() {
    return ringReady.load() ? ma_pcm_rb_available_read(&ring) : 0;
}

void DecoderInput::beginRun(uint64_t start) {
    runStart = start;
    std::vector<uint8_t>().swap(head);
    caching = true;
    initDone = false;
    pos = 0;
    given = 0;
}

// Starts a decoder on the input's current run; the first one also makes the ring and the data source
// and moves the stream to buffering.
RadioStream::DecoderStart RadioStream::startDecoder(DecoderInput& in) {
    Impl& d = *impl;
    if (d.decoderReady) {
        ma_decoder_uninit(&d.decoder);
        d.decoderReady = false;
    }
    // Later runs convert to the ring's rate, whatever rate the stream has at their start.
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 2, d.ringReady.load() ? d.sampleRate.load() : 0);
    config.encodingFormat = ma_encoding_format_mp3;
    if (ma_decoder_init(decoderRead, decoderSeek, &in, &config, &d.decoder) != MA_SUCCESS) {
        // Frames that gave the decoder no sound before a lasting run of another kind: that run goes on.
        if (in.frames.kindEnds() && !stop.load()) return DecoderStart::Passed;
        if (!stop.load()) fail("Kein MP3-Stream erkannt");
        return DecoderStart::Ended;
    }
    d.decoderReady = true;
    in.initDone = true;
    if (d.ringReady.load()) return DecoderStart::Ready;
    const ma_uint32 rate = d.decoder.outputSampleRate;
    if (ma_pcm_rb_init(ma_format_f32, 2, rate * kRingSeconds, nullptr, nullptr, &d.ring) != MA_SUCCESS) {
        fail("Zu wenig Speicher für den Puffer");
        return DecoderStart::Ended;
    }
    d.sampleRate.store(rate);
    ma_data_source_config sourceConfig = ma_data_source_config_init();
    sourceConfig.vtable = &Impl::kVtable;
    ma_data_source_init(&sourceConfig, &d.source.base);
    d.ringReady.store(true);
    int connecting = 0;
    state.compare_exchange_strong(connecting, 1);
    log::info("Radio: MP3-Stream, {} Hz", rate);
    return DecoderStart::Ready;
}

// Carries out a time-shift jump: the ring restarts empty, the titles restart at the target.
void RadioStream::jumpTo(uint64_t target, DecodeCounters& counters) {
    // The player tore its deck down before asking, so nobody reads the ring now.
    ma_pcm_rb_reset(&impl->ring);
    counters.runFrames = impl->framesPlayed.load();
    std::string now = archive.titleAt(target).text;
    std::vector<std::pair<uint64_t, std::string>> later;
    for (StreamArchive::Title& title : archive.titles()) {
        if (title.offset <= target) continue;
        // The first title's song was already running when the stream opened: it is heard before its offset too.
        if (!title.startKnown) {
            now = std::move(title.text);
        } else {
            later.emplace_back(title.offset, std::move(title.text));
        }
    }
    titles.reset(target, counters.runFrames, std::move(now), std::move(later));
    counters.jumpTarget = target;
    readPos.store(target);
    // A newer request that came meanwhile stays pending and is served by the next run.
    int64_t served = static_cast<int64_t>(target);
    seekTarget.compare_exchange_strong(served, -1);
    counters.framesTotal = counters.runFrames;
}

// Goes on where a lasting run of frames of another kind begins (another sample rate, channel count,
// layer or version), without a gap: the ring, the titles and the played-frame count carry on, and the
// new decoder converts to the ring's rate. Returns the stream offset where the new kind's run starts.
uint64_t RadioStream::followKindChange(DecoderInput& in, DecodeCounters& counters) {
    const uint64_t start = in.frames.pendingOffset();
    in.frames.startNextKind();
    if (const std::optional<Mp3FrameHeader> kind = in.frames.kind()) {
        log::info("Radio: Stream wechselt auf {} Hz, {}, Layer {}", kind->sampleRate, kind->mono ? "mono" : "stereo",
                  kind->layer);
    }
    counters.runFrames = counters.framesTotal;
    return start;
}

// Writes decoded frames, waiting while the ring is full; stops early for a jump or the end.
uint64_t RadioStream::writeToRing(const float* frames, uint64_t count) {
    uint64_t written = 0;
    while (written < count) {
        ma_uint32 room = static_cast<ma_uint32>(count - written);
        void* target = nullptr;
        if (ma_pcm_rb_acquire_write(&impl->ring, &room, &target) != MA_SUCCESS || room == 0) {
            if (stop.load() || seekTarget.load() >= 0) break;
            std::this_thread::sleep_for(kRingFullPoll);
            continue;
        }
        std::memcpy(target, frames + written * 2, size_t{room} * 2 * sizeof(float));
        ma_pcm_rb_commit_write(&impl->ring, room);
        written += room;
    }
    return written;
}

// After each decoded block: title timing, the byte rate, and buffering turning into playing.
void RadioStream::noteProgress(const DecoderInput& in, const DecodeCounters& counters) {
    const uint32_t rate = impl->sampleRate.load();
    const uint64_t consumed = in.decoderOffset();
    titles.decoded(consumed > kLookAhead ? consumed - kLookAhead : 0, counters.framesTotal);
    const uint64_t runLength = counters.framesTotal - counters.runFrames;
    const uint64_t runBytes = consumed > in.runStart ? consumed - in.runStart : 0;
    if (runLength > kMeasureAfterSeconds * rate && runBytes > kLookAhead) {
        bytesPerSecond.store(double(rate) * double(runBytes - kLookAhead) / double(runLength));
    }
    if (seekTarget.load() < 0 && rate != 0 && double(impl->bufferedFrames()) / rate >= kPlayAfterSeconds) {
        // Only a buffering stream starts playing: an end that came meanwhile stays.
        int buffering = 1;
        state.compare_exchange_strong(buffering, 2);
    }
}

// A fresh input at a place in the stream (its start, or a jump's target).
void RadioStream::openInput(DecoderInput& in, uint64_t start) {
    in = DecoderInput{};
    in.archive = &archive;
    in.archivePos = start;
    in.frames = Mp3FrameWalk(start);
    in.readPos = &readPos;
    in.seekTarget = &seekTarget;
    in.stop = &stop;
    in.starvedSince = &impl->starvedSince;
}

// Decodes the current run into the ring until it ends: at a jump (carried out), where frames of
// another kind take over, or at the end of the stream.
RadioStream::RunEnd RadioStream::decodeRun(DecoderInput& in, DecodeCounters& counters, std::vector<float>& block) {
    while (!stop.load()) {
        const int64_t target = seekTarget.load();
        if (target >= 0) {
            jumpTo(static_cast<uint64_t>(target), counters);
            return RunEnd::Jump;
        }
        ma_uint64 got = 0;
        const ma_result result = ma_decoder_read_pcm_frames(&impl->decoder, block.data(), kBlockFrames, &got);
        if (got > 0) {
            // Audio came out: whatever follows (a full ring, a paused player) is no lost connection.
            impl->starvedSince.store(0);
            counters.framesTotal += writeToRing(block.data(), got);
            noteProgress(in, counters);
        } else if (seekTarget.load() < 0 && result != MA_SUCCESS) {
            // The end, or a decoder that cannot go on (never spin on it).
            return in.frames.kindEnds() && !stop.load() ? RunEnd::NextKind : RunEnd::End;
        }
    }
    return RunEnd::End;
}

void RadioStream::decodeLoop() {
    pthread_setname_np(pthread_self(), "radio-decode");
    markStarved(impl->starvedSince);
    while (!stop.load() && state.load() != 3 && archive.end() < kStartBytes) std::this_thread::sleep_for(kStartPoll);
    if (stop.load() || state.load() == 3) return;

    DecodeCounters counters;
    std::vector<float> block(size_t{kBlockFrames} * 2);
    DecoderInput in;
    openInput(in, 0);
    uint64_t runStart = 0;
    for (;;) {
        in.beginRun(runStart);
        const DecoderStart start = startDecoder(in);
        if (start == DecoderStart::Ended) return;
        const RunEnd end = start == DecoderStart::Passed ? RunEnd::NextKind : decodeRun(in, counters, block);
        if (end == RunEnd::End) break;
        if (end == RunEnd::Jump) {
            runStart = counters.jumpTarget;
            openInput(in, runStart);
        } else {
            runStart = followKindChange(in, counters);
        }
    }
    if (!stop.load() && state.load() != 3) fail("Der Stream wurde beendet");
}

}  // namespace velm
