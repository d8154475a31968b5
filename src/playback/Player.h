// The program's own audio output: one miniaudio engine with its resource manager, the equalizer node
// before the endpoint, an output tap into a CaptureShared, and three decks for gapless and crossfaded
// track changes. Every operation runs on the UI thread; the device thread mixes, filters and taps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/CaptureShared.h"
#include "playback/Equalizer.h"
#include "playback/NowPlaying.h"

namespace velm {

class RadioStream;

// Where the engine's sound goes.
enum class PlayerOutput {
    System,   // the default device of PulseAudio, ALSA or JACK; none found = no audio output
    Null,     // miniaudio's null device: plays in real time into nothing
    Offline,  // no device: the owner pulls blocks with render() (48000 Hz stereo)
};

class Player {
public:
    struct Impl;

    explicit Player(PlayerOutput output = PlayerOutput::System);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Plays a file from its start on the current deck with the linear gain already in `gain`.
    bool playFile(const std::string& path, const std::string& title, const std::string& artist,
                  const std::string& album, double durationSeconds);
    void togglePause();
    void stop();
    // Jumps within the current file; the audio thread performs the jump. Undoes a scheduled switch.
    void seek(double seconds);
    // Opens the next file on a free deck without starting it; gain in dB (clamped to -30..12).
    bool prepareNext(const std::string& path, NowPlaying next, double durationSeconds, float gainDb);
    // Starts the prepared deck at `start` seconds of the current track (at least 0.02 s from now), from
    // `nextOffset` seconds into it, overlapping both by `fade` seconds (0 = hard cut).
    void scheduleNext(double start, double nextOffset, double fade);
    double position() const;
    bool durationExact() const;
    // Once per frame, before the owner looks at the state and the one-shot flags.
    void update();
    // Starts a station; its deck is built by update once the stream plays (state 3 until then).
    void playRadio(const std::string& url, const std::string& name);
    // Time shift of the stream (negative = back) and the jump back to live: the deck is torn down
    // and rebuilt by update when the stream plays again.
    void radioSeek(double seconds);
    void radioGoLive();
    // The station's stream, or null when none plays.
    RadioStream* radio() const;

    CaptureShared& tap();
    // The output equalizer; the owner hands it new gains with setGains.
    Equalizer& equalizer();
    void setGain(float linear);
    // Master volume v in 0..1, applied as v squared at the endpoint.
    void setVolume(float v);
    void cancelNext();
    // Whether a deck holds a prepared next file (a seek, a pause or a new file drops it).
    bool hasNext() const;
    double lengthSeconds() const;

    // Offline output only: renders the next `frames` frames (engine channels, interleaved) into out and
    // returns the count; runs the resource manager's pending work first. 0 for the other outputs.
    uint64_t render(float* out, uint64_t frames);
    // Engine time in PCM frames, sample rate and channel count (0 without audio output).
    uint64_t engineTime() const;
    uint32_t sampleRate() const;
    uint32_t channels() const;

    std::unique_ptr<Impl> impl;  // engine, decks and tap
    int state = 0;               // 0 stopped, 1 playing, 2 paused, 3 connecting, 4 error
    NowPlaying nowPlaying;       // what the current deck plays
    std::string error;           // German source text of the last failure; empty when none
    std::string stationName;     // the station name handed in for a stream; empty when it was a URL
    bool finished = false;       // one-shot: a file ended and nothing was prepared
    double duration = 0;         // seconds, of the current track as handed in
    float gain = 1.0f;           // linear gain of the current deck
    NowPlaying nextPlaying;      // what the prepared deck will play
    double nextDuration = 0;     // seconds, of the prepared track
    float nextGain = 1.0f;       // linear gain of the prepared deck
    uint64_t switchFrame = 0;    // engine frame of a scheduled switch; 0 = none
    bool advanced = false;       // one-shot: the prepared deck became current

private:
    double sourceLength() const;
    void release();
    void advance();
    void dropNext();
    void undoSchedule();
    void updateFiles();
    void updateRadio();
};

}  // namespace velm
