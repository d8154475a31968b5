/*
 * Downloads an internet radio stream and answers the player's questions about its position. The
 * network loop resolves playlists, requests the stream and feeds each chunk through the ICY
 * demuxer into the archive, from which the decode thread reads at its own pace. The threads and
 * the player meet in atomics: state, where 3 is final, seekTarget, which asks for a jump, and
 * readPos and bytesPerSecond, from which delay, rewind room and the heard song are computed.
 * Positions are byte offsets in the received audio and become seconds through the measured byte
 * rate.
 */
#include "radio/RadioStream.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "core/Http.h"
#include "core/Log.h"
#include "core/Text.h"
#include "radio/IcyDemuxer.h"
#include "radio/RadioStreamImpl.h"

namespace velm {
namespace {

constexpr std::size_t kPlaylistBytes = 65536;
// Three playlists may lead to one another; a fourth in the chain ends the stream.
constexpr int kMaxPlaylistDepth = 3;
// Counted over the whole life of the stream, so the sixth lost connection ends it.
constexpr int kMaxReconnects = 5;
constexpr int kReconnectSleeps = 40;   // 40 x 50 ms = 2 s, stop tested before each
constexpr auto kReconnectStep = std::chrono::milliseconds(50);
// Jumps towards the live end stop this far short of it, so the decoder finds bytes waiting at the
// target: 32000 of them at 16000 bytes per second.
constexpr double kLiveMarginSeconds = 2.0;
constexpr const char* kNoPlaylistStream = "Playlist enthält keinen abspielbaren Stream";

std::string lowered(std::string_view text) {
    std::string result(text);
    // The detour over unsigned char matters for UTF-8 bytes: tolower is undefined for negative
    // values other than EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Judges by the path alone, without the query, and spares a request of the address as a stream.
// Playlists with other names are recognised by their content type in request().
bool namesPlaylist(std::string_view url) {
    const std::string path = lowered(url.substr(0, url.find('?')));
    return path.ends_with(".m3u") || path.ends_with(".pls") || path.ends_with(".m3u8");
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The stream address inside a playlist document, or nothing when it cannot be loaded or holds none.
struct PlaylistResult {
    std::string error;   // the fetch's error text
    std::string next;    // the first stream address; empty when none
};

// next stays empty both after a failed fetch and for a document without an address; only error
// tells the two apart.
PlaylistResult loadPlaylist(const std::string& url, const std::atomic<bool>& stop) {
    PlaylistResult result;
    std::string body;
    result.error = http::fetch(url, body, kPlaylistBytes, stop);
    if (result.error.empty()) result.next = RadioStream::firstUrlFromPlaylist(body);
    return result;
}

}  // namespace

RadioStream::RadioStream(std::string address, std::chrono::milliseconds silence)
    : url(std::move(address)), silenceLimit(silence), impl(std::make_unique<Impl>()) {
    // The data source's callbacks reach the flag and the ring through these links, so they are set
    // before the decode thread can make the source usable.
    impl->underrunFlag = &underrun;
    impl->source.owner = impl.get();
    networkThread = std::jthread([this] { networkLoop(); });
    decodeThread = std::jthread([this] { decodeLoop(); });
}

RadioStream::~RadioStream() {
    stop.store(true);
    // Wakes a decoder waiting for more bytes; otherwise joining its thread could block.
    archive.close();
    if (networkThread.joinable()) networkThread.join();
    if (decodeThread.joinable()) decodeThread.join();
    // startDecoder sets ringReady last, after the ring and the data source are both initialised,
    // so this one flag covers both. With the threads joined it can no longer change.
    if (impl->ringReady.load()) {
        ma_data_source_uninit(&impl->source.base);
        ma_pcm_rb_uninit(&impl->ring);
    }
    if (impl->decoderReady) ma_decoder_uninit(&impl->decoder);
}

// The message is stored before state becomes 3, so whoever sees 3 finds the reason. The archive
// closes last: the decode loop it wakes then sees the end and adds no message of its own.
void RadioStream::fail(const std::string& message) {
    {
        std::lock_guard lock(mutex);
        if (error.empty()) error = message;
    }
    state.store(3);
    archive.close();
}

// A failed exchange reloads now, so the loop tests for 3 again. A plain store after the test could
// overwrite an end that the other thread set in between.
bool RadioStream::enterUnlessEnded(int to) {
    int now = state.load();
    while (now != 3) {
        if (state.compare_exchange_weak(now, to)) return true;
    }
    return false;
}

// One request of the stream address: the audio and titles go to the archive and the title timing
// as they come, until the server ends, the connection fails or the stream is stopped.
RadioStream::Attempt RadioStream::request(const std::string& address, bool& audioSeen) {
    Attempt attempt;
    std::optional<IcyDemuxer> demuxer;
    http::Request request;
    request.url = address;
    // Icy-MetaData asks the server to mix titles into the audio; its answer names the interval at
    // which they come.
    request.headers = {{"Icy-MetaData", "1"}, {"Accept", "*/*"}};
    request.connectTimeout = 10;
    request.lowSpeedTime = 15;
    auto connected = std::chrono::steady_clock::now();
    const auto onResponse = [&](const http::ResponseInfo& info) {
        // The silence limit counts from the answer, so the time spent connecting is not charged to
        // this connection.
        connected = std::chrono::steady_clock::now();
        // Returning false ends the transfer, and a refusal makes networkLoop end the stream
        // without a reconnection.
        if (info.status < 200 || info.status > 299) {
            attempt.refusal = "Server antwortet mit " + std::to_string(info.status);
            return false;
        }
        const std::string& type = info.contentType;
        // The body is not read here; networkLoop loads the same address again as a playlist.
        if (contains(type, "mpegurl") || contains(type, "scpls")) {
            attempt.playlist = true;
            return false;
        }
        // Other types, a missing one included, are let through; the stream still ends later if the
        // decoder recognises no MP3 in it.
        if (contains(type, "aac") || contains(type, "mp4") || contains(type, "ogg") || contains(type, "opus")) {
            attempt.refusal = "Dieses Stream-Format (" + type +
                              ") wird nicht unterstützt – bitte einen MP3-Stream wählen";
            return false;
        }
        if (!info.icyName.empty()) {
            std::lock_guard lock(mutex);
            stationName = text::ensureUtf8(info.icyName);
        }
        // Made anew for each accepted answer, because the title interval is known only now and
        // counts from the start of this body.
        demuxer.emplace(
            info.icyMetaint,
            [&](std::span<const uint8_t> audio) {
                // Belongs to networkLoop and stays true over later requests, which is what permits
                // reconnections.
                audioSeen = true;
                // Counts audio without the title blocks and goes on over reconnections, so it
                // gives a title's place in the stream.
                bytesReceived += audio.size();
                archive.append(audio);
            },
            [&](std::string_view raw) {
                std::string title = text::ensureUtf8(raw);
                archive.addTitle(title);
                // The first title's song was already running when the stream opened: it is shown from
                // the first byte on, not only from where it arrived.
                titles.arrived(titleSeen ? bytesReceived : 0, std::move(title));
                titleSeen = true;
            });
        return true;
    };
    const auto onData = [&](std::span<const uint8_t> chunk) {
        if (demuxer) demuxer->feed(chunk);
        // Tested only when data comes; a transfer that brings none is left to the low-speed limit.
        if (silentTooLong(connected)) {
            attempt.starved = true;
            return false;
        }
        return !stop.load();
    };
    attempt.failure = http::get(request, onResponse, onData, stop);
    return attempt;
}

bool RadioStream::silentTooLong(std::chrono::steady_clock::time_point connected) const {
    using Clock = std::chrono::steady_clock;
    // Raw steady_clock ticks from the decode thread, which sets them when it starts to wait and
    // clears them to 0 once audio comes out.
    const int64_t mark = impl->starvedSince.load();
    if (mark == 0) return false;
    const Clock::time_point waiting{Clock::duration(mark)};
    // With a limit of 20 s, a decoder waiting since second 100 and a connection answered at second
    // 115, the connection counts as lost at 135, not at 120.
    return Clock::now() - std::max(waiting, connected) >= silenceLimit;
}

// Sleeps before a reconnection in short steps; false when the stream is stopped meanwhile.
bool RadioStream::pauseBeforeReconnect() {
    for (int i = 0; i < kReconnectSleeps; ++i) {
        // A stop ends the pause within about one step, so the destructor's join does not wait the
        // full two seconds.
        if (stop.load()) return false;
        std::this_thread::sleep_for(kReconnectStep);
    }
    return true;
}

void RadioStream::networkLoop() {
    pthread_setname_np(pthread_self(), "radio-net");
    // Replaced by each playlist's target, so a reconnection goes straight to the resolved stream.
    std::string address = url;
    int depth = 0;
    int attempts = 0;
    bool audioSeen = false;
    // Follows a playlist to its first stream, at most kMaxPlaylistDepth deep.
    const auto follow = [&](const PlaylistResult& playlist) {
        if (!playlist.error.empty() || playlist.next.empty() || depth >= kMaxPlaylistDepth) return false;
        address = playlist.next;
        ++depth;
        return true;
    };
    while (!stop.load()) {
        if (namesPlaylist(address)) {
            const PlaylistResult playlist = loadPlaylist(address, stop);
            if (stop.load()) return;
            if (follow(playlist)) continue;
            fail(playlist.error.empty() ? kNoPlaylistStream : playlist.error);
            return;
        }
        const Attempt attempt = request(address, audioSeen);
        // A stop also cuts the transfer short, and that must not be reported as a failure of the
        // stream.
        if (stop.load()) return;
        if (attempt.playlist) {
            const PlaylistResult playlist = loadPlaylist(address, stop);
            if (stop.load()) return;
            if (follow(playlist)) continue;
            fail(kNoPlaylistStream);
            return;
        }
        if (!attempt.refusal.empty()) {
            fail(attempt.refusal);
            return;
        }
        // Only a stream that has already brought audio is tried again; an address that never did
        // fails at once with its first error.
        if (attempts < kMaxReconnects && audioSeen) {
            ++attempts;
            const std::string reason = attempt.starved           ? "keine abspielbaren Daten"
                                       : attempt.failure.empty() ? "Ende"
                                                                 : attempt.failure;
            log::warn("Radio: Verbindung verloren ({}), Versuch {}", reason, attempts);
            if (!pauseBeforeReconnect()) return;
            continue;
        }
        fail(attempt.failure.empty() ? "Der Stream wurde beendet" : attempt.failure);
        return;
    }
}

std::string RadioStream::firstUrlFromPlaylist(std::string_view text) {
    // These tags mark HLS, whose playlists list segments or variants instead of one continuous
    // stream. Plain M3U comment lines pass and are skipped below, as they do not begin with an
    // address.
    if (contains(text, "#EXT-X-")) return {};
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        std::string_view line = text::trim(text.substr(0, lineEnd));
        text = lineEnd == std::string_view::npos ? std::string_view{} : text.substr(lineEnd + 1);
        if (line.size() < 5) continue;
        const std::size_t equals = line.find('=');
        // PLS lines look like "File1=address". Cutting at the first equals sign keeps any later
        // ones, which belong to the address.
        if (lowered(line.substr(0, 4)) == "file" && equals != std::string_view::npos) {
            line = text::trim(line.substr(equals + 1));
        }
        if (line.starts_with("http://") || line.starts_with("https://")) return std::string(line);
    }
    return {};
}

std::string RadioStream::printableUrl(std::string_view address) {
    address = address.substr(0, std::min(address.find('?'), address.find('#')));
    const std::size_t scheme = address.find("://");
    const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t pathStart = std::min(address.find('/', hostStart), address.size());
    // The last @ before the path ends the login, so one inside a password goes too and one in the
    // path stays. "user@host/a?k=1" loses its query above and becomes "host/a".
    const std::size_t at = address.substr(0, pathStart).rfind('@');
    if (at == std::string_view::npos || at < hostStart) return std::string(address);
    return std::string(address.substr(0, hostStart)) + std::string(address.substr(at + 1));
}

// The source behind the pointer is not initialised until the first decoder has started.
void* RadioStream::dataSource() {
    return &impl->source;
}

uint64_t RadioStream::framesPlayed() const {
    return impl->framesPlayed.load();
}

std::string RadioStream::errorText() const {
    std::lock_guard lock(mutex);
    return error;
}

std::string RadioStream::station() const {
    std::lock_guard lock(mutex);
    return stationName;
}

double RadioStream::bufferedSeconds() const {
    const uint32_t rate = impl->sampleRate.load();
    // An ended stream still reports what is left in the ring.
    if (state.load() < 1 || rate == 0) return 0;
    return double(impl->bufferedFrames()) / rate;
}

// The stream offset of the byte heard now: where the decoder stands, less what waits in the ring and
// the decoder's look-ahead.
double RadioStream::heardPosition() const {
    // At 16000 bytes per second with 5 s buffered this is 80000 + 17408 = 97408, so a readPos of
    // 1000000 gives 902592. Until the rate is measured only the look-ahead is subtracted.
    const double behind = bytesPerSecond.load() * bufferedSeconds() + double(kLookAhead);
    const double at = double(readPos.load());
    return at > behind ? at - behind : 0.0;
}

double RadioStream::delaySeconds() const {
    const double rate = bytesPerSecond.load();
    if (rate <= 0 || state.load() == 3) return 0;
    const auto end = archive.end();
    const auto heard = static_cast<uint64_t>(heardPosition());
    const double delay = heard < end ? double(end - heard) / rate : 0.0;
    // The first reading while playing live becomes the zero point, since buffers keep even live
    // playback behind the archive's end. With a baseline of 6 s, a raw delay of 36 s is reported
    // as 30 s.
    if (liveBaseline.load() < 0 && state.load() == 2 && atLive.load()) liveBaseline.store(delay);
    return std::max(0.0, delay - std::max(0.0, liveBaseline.load()));
}

double RadioStream::rewindableSeconds() const {
    const double rate = bytesPerSecond.load();
    if (rate <= 0) return 0;
    const auto heard = static_cast<uint64_t>(heardPosition());
    // Moves up as the archive drops its oldest bytes, which shrinks the room to rewind.
    const uint64_t first = archive.first();
    return heard > first ? double(heard - first) / rate : 0.0;
}

// Only files a request; the decode thread carries it out in jumpTo, which resets the ring, so the
// caller must have stopped reading the data source. Does nothing until the byte rate is measured.
void RadioStream::seekBy(double seconds) {
    const double rate = bytesPerSecond.load();
    if (rate <= 0) return;
    // The live delay is measured before the first jump leaves live, never at the place jumped to.
    delaySeconds();
    atLive.store(false);
    const double heard = double(static_cast<uint64_t>(heardPosition()));
    const uint64_t first = archive.first();
    const uint64_t end = archive.end();
    const auto target = static_cast<uint64_t>(std::max(0.0, heard + seconds * rate));
    // Back to buffering until noteProgress finds enough audio in the ring; an ended stream keeps
    // its state.
    enterUnlessEnded(1);
    const auto margin = static_cast<uint64_t>(kLiveMarginSeconds * rate);
    const uint64_t upper = end > margin ? end - margin : first;
    // At 16000 bytes per second and an end of 1000000, upper is 968000: 60 s forward from 900000
    // would be 1860000 and is cut to 968000. A target before the oldest byte becomes first.
    seekTarget.store(static_cast<int64_t>(target < first ? first : std::min(target, upper)));
}

void RadioStream::goLive() {
    // Forgets the old zero point, so delaySeconds measures a new one once the stream plays live
    // again.
    liveBaseline.store(-1);
    atLive.store(true);
    const uint64_t end = archive.end();
    const uint64_t first = archive.first();
    enterUnlessEnded(1);
    // Unlike seekBy this also works before the rate is measured: the margin is then 0 and the
    // target is the archive's end.
    const auto margin = static_cast<uint64_t>(kLiveMarginSeconds * std::max(0.0, bytesPerSecond.load()));
    const uint64_t upper = end > margin ? end - margin : first;
    seekTarget.store(static_cast<int64_t>(end < first ? first : std::min(end, upper)));
}

RadioStream::Recording RadioStream::currentSong() const {
    const auto heard = static_cast<uint64_t>(heardPosition());
    const std::vector<StreamArchive::Title> list = archive.titles();
    uint64_t from = 0;
    uint64_t to = 0;
    {
        // Both ends are read under one lock, so they belong to the same moment although the
        // network thread keeps appending.
        std::lock_guard lock(archive.mutex);
        from = archive.firstOffset;
        to = archive.endOffset;
    }
    Recording song;
    song.stillRunning = true;
    // Playback is still before the first title, so the piece runs from the oldest byte to that
    // title and has no name.
    if (!list.empty() && list.front().offset > heard) {
        to = list.front().offset;
        song.stillRunning = false;
    } else if (!list.empty()) {
        // Finds the last title at or before the heard byte, relying on ascending offsets. With
        // titles at 1000, 5000 and 9000 and 6000 heard, the song is 5000 to 9000 and no longer
        // running.
        std::size_t index = 0;
        while (index + 1 < list.size() && list[index + 1].offset <= heard) ++index;
        const StreamArchive::Title& title = list[index];
        song.title = title.text;
        // from must still be the archive's oldest offset here. The start is missing when the song
        // was already running as the stream opened or its first bytes have been dropped.
        song.startCaptured = title.startKnown && title.offset >= from;
        from = title.offset;
        if (index + 1 < list.size()) {
            to = list[index + 1].offset;
            song.stillRunning = false;
        }
    }
    song.bytes = archive.copy(from, to);
    return song;
}

}  // namespace velm
