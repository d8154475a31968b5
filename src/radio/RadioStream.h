// One internet radio station played from its address: a network thread downloads the MP3 stream
// with ICY titles (resolving playlists, reconnecting lost connections) into an archive of about 50
// minutes, a decode thread turns the archived bytes into a ring of float stereo samples that the
// player's deck pulls through a miniaudio data source. On top: time shift and song capture.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "radio/StreamArchive.h"
#include "radio/StreamTitles.h"

namespace velm {

struct DecoderInput;

class RadioStream {
public:
    struct Impl;

    // The song being heard, cut out of the archive.
    struct Recording {
        std::vector<uint8_t> bytes;   // MP3 bytes as received (frames may be cut at both ends)
        std::string title;            // empty before the first title or without titles
        bool startCaptured = false;   // the song's beginning is in bytes
        bool stillRunning = false;    // no later title had begun: bytes run to the live end
    };

    static constexpr uint64_t kArchiveBytes = 50331648;  // 48 MiB, about 52 minutes at 128 kbit/s
    static constexpr uint64_t kLookAhead = 17408;        // bytes the decoder reads ahead of its output
    // A connection that has brought no decodable audio for this long counts as lost: a server that
    // drips a byte now and then stays above the transfer's low-speed limit.
    static constexpr std::chrono::milliseconds kSilenceLimit{20000};

    // Starts the network thread, then the decode thread.
    explicit RadioStream(std::string url, std::chrono::milliseconds silenceLimit = kSilenceLimit);
    // Stops and joins both threads; the caller has stopped using the data source.
    ~RadioStream();
    RadioStream(const RadioStream&) = delete;
    RadioStream& operator=(const RadioStream&) = delete;

    // The first http:// or https:// address of an M3U or PLS text; empty for HLS or none.
    static std::string firstUrlFromPlaylist(std::string_view text);
    // The address without user name, password, query and fragment, for log lines.
    static std::string printableUrl(std::string_view url);

    // The player's view.
    void* dataSource();                 // a ma_data_source delivering 32-bit float stereo
    uint64_t framesPlayed() const;      // frames the data source has handed out
    std::string errorText() const;      // under the mutex
    std::string station() const;        // under the mutex

    // Time shift and song capture (main thread).
    double bufferedSeconds() const;
    double delaySeconds() const;
    double rewindableSeconds() const;
    void seekBy(double seconds);
    void goLive();
    Recording currentSong() const;

    const std::string url;                 // as given
    std::atomic<int> state{0};             // 0 connecting, 1 buffering, 2 playing, 3 ended
    std::atomic<bool> stop{false};         // set once by the destructor
    std::atomic<bool> underrun{false};     // the data source played silence; read and cleared by the player
    mutable std::mutex mutex;              // guards error and stationName
    std::string error;                     // why the stream ended (German); only the first reason
    std::string stationName;               // from "icy-name", UTF-8
    StreamArchive archive{kArchiveBytes};  // received MP3 bytes and titles
    std::atomic<double> bytesPerSecond{0}; // compressed bytes per second of audio; 0 until measured
    StreamTitles titles;                   // titles timed to playback
    std::atomic<uint64_t> readPos{0};      // stream offset up to which the decoder took bytes
    std::atomic<int64_t> seekTarget{-1};   // pending jump as a stream offset; -1 = none
    mutable std::atomic<double> liveBaseline{-1};  // delay when playing started live; negative = not measured
    std::atomic<bool> atLive{true};         // playing from the live edge (start, goLive), not after a jump
    uint64_t bytesReceived = 0;            // network thread only
    bool titleSeen = false;                // a title has arrived; network thread only

private:
    struct DecodeCounters;
    // How one request of the stream ended.
    struct Attempt {
        std::string failure;    // the transfer's error text; empty when it ended normally
        std::string refusal;    // a status or format the stream cannot play
        bool playlist = false;  // the server answered with a playlist
        bool starved = false;   // ended here: no decodable audio came for silenceLimit
    };
    void networkLoop();
    Attempt request(const std::string& address, bool& audioSeen);
    bool pauseBeforeReconnect();
    // Whether the decoder has waited for network bytes for the silence limit, counted from `connected` at
    // the earliest (each connection gets the whole limit).
    bool silentTooLong(std::chrono::steady_clock::time_point connected) const;
    void decodeLoop();
    enum class DecoderStart { Ready, Passed, Ended };  // Passed: nothing to decode before the next kind
    enum class RunEnd { Jump, NextKind, End };
    DecoderStart startDecoder(DecoderInput& in);
    void openInput(DecoderInput& in, uint64_t start);
    RunEnd decodeRun(DecoderInput& in, DecodeCounters& counters, std::vector<float>& block);
    void jumpTo(uint64_t target, DecodeCounters& counters);
    uint64_t followKindChange(DecoderInput& in, DecodeCounters& counters);
    uint64_t writeToRing(const float* frames, uint64_t count);
    void noteProgress(const DecoderInput& in, const DecodeCounters& counters);
    // Ends the stream for good: keeps the first message, state 3, wakes the decoder.
    void fail(const std::string& message);
    // Moves the state from anything but 3 to `to`; a finished stream stays finished.
    bool enterUnlessEnded(int to);
    double heardPosition() const;

    const std::chrono::milliseconds silenceLimit;
    std::unique_ptr<Impl> impl;   // decoder, ring and data source
    std::jthread networkThread;
    std::jthread decodeThread;
};

}  // namespace velm
