// A radio server's body and playlists are outside input: the ICY demultiplexer on arbitrary bytes
// (interval from the first two bytes, cut at a size from the third) must give the same audio and titles
// however the body is cut; the audio goes through the MP3 frame walk, which must pass on the same
// frames however it is cut and hold a bounded number of bytes; titles go through the archive and the
// title timing; any text is tried as a playlist.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "radio/IcyDemuxer.h"
#include "radio/Mp3FrameWalk.h"
#include "radio/RadioStream.h"
#include "radio/StreamArchive.h"
#include "radio/StreamTitles.h"

namespace {

struct Result {
    std::string audio;
    std::vector<std::string> titles;
};

Result demux(int64_t metaint, std::span<const uint8_t> body, size_t piece) {
    Result result;
    velm::IcyDemuxer demuxer(
        metaint, [&](std::span<const uint8_t> audio) { result.audio.append(audio.begin(), audio.end()); },
        [&](std::string_view title) { result.titles.emplace_back(title); });
    for (size_t at = 0; at < body.size(); at += piece) demuxer.feed(body.subspan(at, std::min(piece, body.size() - at)));
    return result;
}

// What the frame walk passes on, the audio fed in pieces, and where each new kind took over.
struct Walked {
    std::string frames;
    std::vector<size_t> kinds;
    bool operator==(const Walked&) const = default;
};

Walked walk(const std::string& audio, size_t piece) {
    Walked passed;
    velm::Mp3FrameWalk frames(0);
    uint8_t out[1024];
    for (size_t at = 0; at < audio.size(); at += piece) {
        const size_t n = std::min(piece, audio.size() - at);
        frames.feed({reinterpret_cast<const uint8_t*>(audio.data()) + at, n});
        if (frames.heldBytes() > velm::Mp3FrameWalk::kMaxHeldBytes + n) __builtin_trap();
        for (;;) {
            const size_t got = frames.take(out);
            passed.frames.append(reinterpret_cast<const char*>(out), got);
            if (got > 0) continue;
            if (!frames.kindEnds()) break;
            passed.kinds.push_back(passed.frames.size());
            frames.startNextKind();
        }
    }
    return passed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int64_t metaint = data[0] | (data[1] << 8);
    const size_t piece = data[2] + 1;
    const std::span<const uint8_t> body(data + 3, size - 3);

    const Result whole = demux(metaint, body, body.empty() ? 1 : body.size());
    const Result cut = demux(metaint, body, piece);
    if (whole.audio != cut.audio || whole.titles != cut.titles) __builtin_trap();
    if (whole.audio.size() > body.size()) __builtin_trap();
    const Walked frames = walk(whole.audio, whole.audio.size() + 1);
    if (!(walk(whole.audio, piece) == frames) || frames.frames.size() > whole.audio.size()) __builtin_trap();

    velm::StreamArchive archive(4096);
    velm::StreamTitles titles;
    uint64_t offset = 0;
    for (const std::string& title : whole.titles) {
        if (title.size() > 4080) __builtin_trap();  // one block holds at most 255 x 16 bytes
        archive.addTitle(title);
        titles.arrived(offset, title);
        archive.append(std::span<const uint8_t>(data, std::min<size_t>(size, 97)));
        offset = archive.end();
        titles.decoded(offset, offset / 4 + 1);
    }
    titles.current(offset);
    archive.titleAt(offset / 2);
    archive.copy(0, offset);

    const std::string url = velm::RadioStream::firstUrlFromPlaylist(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://")) __builtin_trap();
    velm::RadioStream::printableUrl(url);
    return 0;
}
