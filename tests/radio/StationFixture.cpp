/*
 * Builds the audio and the HTTP replies that the stream tests feed to a client. External encoders
 * turn sines into MP3 bytes, Station::audio() joins the songs into one body, and a Generator hands
 * that body out in pieces with the metadata blocks woven in. The generator keeps two clocks: audio
 * bytes decide where metadata goes and which title is current, while sent bytes, metadata
 * included, decide when dripping or dropping starts. On the receiving side, dominantPitch() tells
 * which song's sine is in the decoded frames.
 */
#include "radio/StationFixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "playback/Process.h"
#include "radio/Mp3FrameWalk.h"

namespace velm::test {
namespace {

constexpr size_t kPieceBytes = 4096;

// A block is one length byte in units of 16 followed by the zero-padded text. "Titel 1" gives 13 +
// 7 + 2 = 22 characters, padded to 32, so the length byte is 2 and the block has 33 bytes. One
// byte counts at most 255 units, which limits the text to 4080 bytes.
std::string metadataBlock(const std::string& title) {
    std::string text = "StreamTitle='" + title + "';";
    text.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, static_cast<char>(text.size() / 16)) + text;
}

// The body of one connection, produced piece by piece.
class Generator {
public:
    explicit Generator(const Station& s) : station(s), audio(s.audio()) {
        // Song starts are worked out once, because songStart() copies the station and joins the
        // audio again for each call.
        for (size_t i = 0; i < station.songs.size(); ++i) starts.push_back(station.songStart(i));
        untilMeta = static_cast<uint64_t>(station.metaint);
    }

    // Returning false ends the body, while returning true with an empty piece keeps the connection
    // open. The piece must come in empty, since its whole size is added to sent.
    bool next(std::string& piece) {
        if (station.dropAfter > 0 && sent >= station.dropAfter) return false;
        // Dripping: a byte (or a metadata block), then five empty pieces; the server waits 10 ms after each.
        const bool dripping = station.dripAfter > 0 && sent >= station.dripAfter;
        if (dripping && drip++ % 6 != 0) return true;
        // Until the drip, pieces end where it starts.
        size_t limit = dripping ? 1 : kPieceBytes;
        // Not dripping here means sent is still below dripAfter, so the subtraction can't wrap
        // around.
        if (!dripping && station.dripAfter > 0) limit = std::min<uint64_t>(limit, station.dripAfter - sent);
        if (audioPos >= audio.size()) {
            if (!station.loop) return true;  // stall: the connection stays open without a byte
            // untilMeta keeps its value across the wrap, because the client counts metadata
            // intervals over the whole stream and knows nothing of the loop. A block due right
            // here is built after the reset and so carries the first song's title.
            audioPos = 0;
        }
        while (piece.size() < limit && audioPos < audio.size()) {
            if (station.metaint > 0 && untilMeta == 0) {
                // A block goes in whole even if it takes the piece past the limit; the loop
                // condition then ends the piece. Its bytes don't count towards the next interval.
                piece += block();
                untilMeta = static_cast<uint64_t>(station.metaint);
                continue;
            }
            uint64_t n = std::min<uint64_t>(limit - piece.size(), audio.size() - audioPos);
            // Audio stops exactly at the interval's end, so the next round of the loop can insert
            // the block there.
            if (station.metaint > 0) n = std::min(n, untilMeta);
            piece.append(audio, audioPos, n);
            audioPos += n;
            if (station.metaint > 0) untilMeta -= n;
        }
        // The cut counts metadata bytes too and may fall inside a block. The check at the top has
        // made sure that sent is below dropAfter.
        if (station.dropAfter > 0) piece.resize(std::min<uint64_t>(piece.size(), station.dropAfter - sent));
        sent += piece.size();
        return true;
    }

private:
    // Chooses the last song that starts at or before audioPos. With songs at 0 and 160000, the
    // block due at 160000 already names the second one.
    std::string block() {
        if (station.titleEveryBlock) return metadataBlock(fmt::format("Titel {}", ++flood));
        size_t song = 0;
        while (song + 1 < starts.size() && starts[song + 1] <= audioPos) ++song;
        // A lone zero byte is a block of length 0, meaning that the title stays as it was.
        // Neighbouring songs with equal titles therefore send the title once.
        if (station.songs.empty() || station.songs[song].title == lastTitle) return std::string(1, '\0');
        lastTitle = station.songs[song].title;
        return metadataBlock(lastTitle);
    }

    // The generator owns copies, so it can outlive the station it was made from.
    const Station station;
    const std::string audio;
    std::vector<uint64_t> starts;
    uint64_t audioPos = 0;
    uint64_t untilMeta = 0;
    uint64_t sent = 0;
    std::string lastTitle;
    int flood = 0;
    uint64_t drip = 0;
};

std::string head(const Station& station) {
    std::string text = station.icyHead ? "ICY 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
    if (!station.contentType.empty()) text += "Content-Type: " + station.contentType + "\r\n";
    if (!station.icyName.empty()) text += "icy-name: " + station.icyName + "\r\n";
    if (station.metaint > 0) text += fmt::format("icy-metaint: {}\r\n", station.metaint);
    if (!station.icyHead) text += "Connection: close\r\n";
    return text + "\r\n";
}

}  // namespace

std::string encodeSong(const TempDir& folder, uint32_t rate, int kbps, double hz, double seconds, bool id3) {
    const std::string stem = fmt::format("song-{}-{}-{}-{}{}", rate, kbps, hz, seconds, id3 ? "-id3" : "");
    const auto wav = folder / (stem + ".wav");
    const auto mp3 = folder / (stem + ".mp3");
    if (!run({"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", wav.string(), "synth",
              fmt::format("{}", seconds), "sine", fmt::format("{}", hz), "vol", "0.5"})) {
        return {};
    }
    // The -t option leaves out lame's info frame, so that the first frame holds sound.
    std::vector<std::string> lame = {"lame", "--quiet", "-t", "-b", std::to_string(kbps)};
    // The padding makes the tag at least 3000 bytes long, which a reader has to get past before
    // the first frame.
    if (id3) lame.insert(lame.end(), {"--id3v2-only", "--pad-id3v2-size", "3000", "--tt", "Kopf"});
    lame.insert(lame.end(), {wav.string(), mp3.string()});
    if (!run(lame)) return {};
    return readFile(mp3);
}

std::string encodeTone(const TempDir& folder, uint32_t rate, int channels, double hz, double seconds,
                       const std::vector<std::string>& options) {
    std::string stem = fmt::format("tone-{}-{}-{}-{}", rate, channels, hz, seconds);
    for (const std::string& option : options) stem += option;
    const auto wav = folder / (stem + ".wav");
    const auto out = folder / (stem + ".mp3");
    if (!run({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav.string(),
              "synth", fmt::format("{}", seconds), "sine", fmt::format("{}", hz), "vol", "0.5"})) {
        return {};
    }
    std::vector<std::string> encoder = {"lame", "--quiet"};
    if (options == std::vector<std::string>{"mp2"}) {
        // The output name ends in .mp3, so the format has to be forced with -f.
        encoder = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-c:a", "mp2", "-b:a", "192k",
                   "-f", "mp2"};
    } else {
        encoder.insert(encoder.end(), options.begin(), options.end());
        encoder.push_back(wav.string());
    }
    encoder.push_back(out.string());
    if (!run(encoder)) return {};
    return readFile(out);
}

// Stops at the first position without a valid header, such as a tag at the end, and leaves out a
// last frame that is cut short.
std::vector<std::string> mp3Frames(const std::string& mp3) {
    std::vector<std::string> frames;
    const auto* bytes = reinterpret_cast<const uint8_t*>(mp3.data());
    size_t at = 0;
    while (at + 4 <= mp3.size() && !readMp3FrameHeader({bytes + at, 4})) ++at;  // an ID3 tag in front
    while (at + 4 <= mp3.size()) {
        std::optional<Mp3FrameHeader> header = readMp3FrameHeader({bytes + at, 4});
        if (!header) break;
        // A free-format frame ends where the next header of its kind begins.
        for (size_t next = at + 5; header->bytes == 0 && next + 4 <= mp3.size(); ++next) {
            const std::optional<Mp3FrameHeader> following = readMp3FrameHeader({bytes + next, 4});
            if (following && following->sameKind(*header)) header->bytes = static_cast<uint32_t>(next - at);
        }
        // No later header of its kind was found, so the last free-format frame takes all the
        // remaining bytes.
        if (header->bytes == 0) header->bytes = static_cast<uint32_t>(mp3.size() - at);
        if (at + header->bytes > mp3.size()) break;
        frames.push_back(mp3.substr(at, header->bytes));
        at += header->bytes;
    }
    return frames;
}

std::string joinFrames(const std::vector<std::string>& frames, size_t from, size_t to) {
    std::string joined;
    // An end past the list is clipped, and a start past it gives an empty string.
    for (size_t i = from; i < std::min(to, frames.size()); ++i) joined += frames[i];
    return joined;
}

std::vector<Song> makeSongs(const TempDir& folder, uint32_t rate, int kbps, const std::vector<double>& pitches,
                            double seconds) {
    std::vector<Song> songs;
    for (size_t i = 0; i < pitches.size(); ++i) {
        // A failed encoding still yields a song, with empty bytes, so indexes keep matching the
        // pitches.
        songs.push_back(Song{fmt::format("Lied {} ({} Hz)", i + 1, pitches[i]), pitches[i],
                             encodeSong(folder, rate, kbps, pitches[i], seconds)});
    }
    return songs;
}

std::string Station::audio() const {
    std::string result;
    for (size_t i = 0; i < songs.size(); ++i) {
        std::string_view bytes = songs[i].bytes;
        // The cut comes before the padding, so a shortened first song still ends on a metadata
        // boundary.
        if (i == 0) bytes.remove_prefix(std::min<uint64_t>(skipFirst, bytes.size()));
        result += bytes;
        if (align && metaint > 0 && result.size() % static_cast<size_t>(metaint) != 0) {
            // Rounds up to the next multiple: with metaint 16000, 39900 bytes become (2 + 1) *
            // 16000 = 48000.
            result.resize((result.size() / metaint + 1) * static_cast<size_t>(metaint), '\0');
        }
    }
    return result;
}

uint64_t Station::songStart(size_t index) const {
    if (index == 0) return 0;
    // Measuring the audio of the songs before this one takes in the cut and the padding without
    // repeating their rules.
    Station before = *this;
    before.songs.resize(index);
    return before.audio().size();
}

Reply stationReply(const Station& station) {
    Reply reply;
    reply.pieces = {head(station)};
    // Copies of the lambda share this generator and its position, while another call to
    // stationReply() starts again at the first song.
    auto generator = std::make_shared<Generator>(station);
    reply.stream = [generator](std::string& piece) { return generator->next(piece); };
    reply.bytesPerSecond = station.bytesPerSecond;
    reply.burstBytes = station.burstBytes;
    reply.sliceBytes = station.pieceBytes;
    return reply;
}

Reply rawStream(std::string contentType, std::string body) {
    Reply reply;
    reply.pieces = {"HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n\r\n"};
    auto rest = std::make_shared<std::string>(std::move(body));
    reply.stream = [rest](std::string& piece) {
        const size_t n = std::min(rest->size(), kPieceBytes);
        piece.assign(*rest, 0, n);
        rest->erase(0, n);
        // Once the rest is used up the pieces are empty but the answer stays true, which produces
        // the stall.
        return true;
    };
    return reply;
}

// Fits a sine and a cosine of each candidate to the left channel and combines both parts, so the
// phase doesn't matter. A sine of amplitude 0.5 gives s / ss = 0.5 and c / cc near 0, hence about
// 0.5. Silence or an empty candidate list leaves both fields at 0, and on a tie the earlier
// candidate wins.
Pitch dominantPitch(const std::vector<float>& frames, double rate, const std::vector<double>& candidates) {
    Pitch best;
    const size_t count = frames.size() / 2;
    for (double hz : candidates) {
        double s = 0, c = 0, ss = 0, cc = 0;
        for (size_t i = 0; i < count; ++i) {
            const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
            const double x = frames[i * 2];
            s += x * std::sin(phase);
            c += x * std::cos(phase);
            ss += std::sin(phase) * std::sin(phase);
            cc += std::cos(phase) * std::cos(phase);
        }
        // The sums of squares are 0 without frames, and the sine's also at 0 Hz, so these checks
        // prevent a division by zero.
        const double amplitude = std::hypot(ss > 0 ? s / ss : 0, cc > 0 ? c / cc : 0);
        if (amplitude > best.amplitude) best = Pitch{hz, amplitude};
    }
    return best;
}

}  // namespace velm::test
