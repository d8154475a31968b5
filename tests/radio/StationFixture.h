// A radio station on 127.0.0.1 for the stream tests: songs encoded at test time (one pitch per song,
// so the title shown can be checked against what is heard), sent as an ICY or HTTP/1.1 stream with
// metadata blocks, paced at the bit rate or as fast as the client reads, dropped or stalled at will.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace velm::test {

struct Song {
    std::string title;
    double hz = 0;       // the song's only pitch
    std::string bytes;   // MP3 as the encoder wrote it (padded by the station, see Station::align)
};

// Encodes seconds of a stereo sine at hz with sox and lame; empty on failure. With id3 the file
// starts with an ID3v2 tag.
std::string encodeSong(const TempDir& folder, uint32_t rate, int kbps, double hz, double seconds, bool id3 = false);

// A sine tone with `channels` channels, encoded with lame and the given options, or with ffmpeg's MPEG
// layer II encoder when the options are {"mp2"}; empty on failure.
std::string encodeTone(const TempDir& folder, uint32_t rate, int channels, double hz, double seconds,
                       const std::vector<std::string>& options);

// The MPEG audio frames of an encoder's file, each whole, followed from its first frame header.
std::vector<std::string> mp3Frames(const std::string& mp3);

// Frames [from, to) of a frame list, joined.
std::string joinFrames(const std::vector<std::string>& frames, size_t from, size_t to);

// Songs one after the other, each titled, at the given rate and bit rate.
std::vector<Song> makeSongs(const TempDir& folder, uint32_t rate, int kbps, const std::vector<double>& pitches,
                            double seconds);

// What one connection of the station sends.
struct Station {
    std::vector<Song> songs;
    int metaint = 0;               // 0 = no metadata; also skips the icy-metaint header
    bool align = true;             // pad every song with zeros to a multiple of metaint, so each
                                   // title (but the first) arrives exactly where its song starts
    bool titleEveryBlock = false;  // a new title in every metadata block (a title flood)
    bool loop = false;             // start over after the last song, else stall at the end
    uint64_t dropAfter = 0;        // close the connection after this many body bytes; 0 = never
    uint64_t dripAfter = 0;        // after this many body bytes, one byte every 50 ms; 0 = never
    bool icyHead = true;           // "ICY 200 OK" head, else HTTP/1.1
    std::string contentType = "audio/mpeg";  // empty = no Content-Type header
    std::string icyName = "Testwelle";       // empty = no icy-name header
    int bytesPerSecond = 0;        // pacing; 0 = as fast as read
    uint64_t burstBytes = 0;       // sent at once before the pacing starts (a server's start burst)
    int pieceBytes = 0;            // size of each paced send; 0 = a twentieth of a second (a slow link's pieces)
    uint64_t skipFirst = 0;        // bytes cut from the first song (a stream joined mid-frame)

    // The audio bytes of the body as the station sends them, without metadata blocks.
    std::string audio() const;
    // Stream offset where song `index` starts in audio().
    uint64_t songStart(size_t index) const;
};

// The reply of one connection: the head, then the body from a generator of its own.
Reply stationReply(const Station& station);

// A body of any bytes under a head with this content type, sent as fast as read, then a stall.
Reply rawStream(std::string contentType, std::string body);

// The dominant pitch among candidates in interleaved stereo frames, and its amplitude.
struct Pitch {
    double hz = 0;
    double amplitude = 0;
};
Pitch dominantPitch(const std::vector<float>& frames, double rate, const std::vector<double>& candidates);

}  // namespace velm::test
