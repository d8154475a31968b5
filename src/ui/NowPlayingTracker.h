// What the interface shows as playing now, worked out once per frame: a file or a station of the
// program's own player, or else the track of another music player on the desktop. A new track
// restarts the lyrics request and the cover request, and the arrival of its cover raises the
// one-shot track-changed flag that the renderer takes as its cover-changed signal. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "playback/NowPlaying.h"
#include "playback/SystemMedia.h"
#include "ui/CoverArt.h"

namespace velm {

struct UiContext;

// The record the media bar, the title card and the lyrics overlay read.
struct TrackDisplay {
    std::string title;   // radio: the part of the stream title after " - "
    std::string artist;  // radio: the part before " - ", or empty
    std::string album;   // radio: the station name
    std::string source;  // display name of another player; empty for the own playback
    bool known = false;  // shows another player's track
    bool playing = false;
    bool radio = false;      // shows a station of the own player
    double position = -1;    // seconds into the track, -1 unknown; radio: seconds since the title changed
    double duration = 0;     // seconds, 0 unknown (and radio)
    std::filesystem::path path;  // the audio file of the own file playback; empty otherwise
};

// What the own player shows in this frame.
struct PlayerView {
    NowPlaying nowPlaying;  // kind 0 none, 1 file, 2 radio
    int state = 0;          // the player's state: 1 playing, 3 connecting count as playing
    double position = 0;    // cursor of the current deck's sound in seconds; 0 without a loaded deck
    double length = 0;      // the file's length in seconds; 0 without a loaded deck
};

// The online search for the cover of a song without one (artist, title, cancel flag): the encoded
// picture, empty when nothing matched.
using CoverSearch = std::function<std::vector<std::uint8_t>(const std::string& artist, const std::string& title,
                                                            const std::atomic<bool>& cancel)>;

// The three sources merged into one record, with the key and loader of its cover.
struct MergedNowPlaying {
    TrackDisplay display;
    std::string coverKey;          // empty: no cover to load
    CoverArt::Loader coverLoader;  // empty when coverKey is
};

// Pure: the own player first (file or station), else another player's record when it has a title or
// an artist. `wallClock` is now in Unix seconds, to run another player's position on while it plays.
// A station's position is left at -1 (the tracker sets it from the age of its title).
MergedNowPlaying mergeNowPlaying(const PlayerView& player, const SystemMedia::Info& other, bool onlineCovers,
                                 double wallClock, const CoverSearch& search);

// Splits a radio stream title "Artist - Title" at its first " - ": {artist, title}; without the
// separator the whole text is the title.
std::pair<std::string, std::string> splitStreamTitle(const std::string& streamTitle);

class NowPlayingTracker {
public:
    // Once per frame, early in the interface's frame, with the frame's time step in seconds. Builds the
    // record, follows a track change, keeps the lyrics and the cover and may raise trackChanged.
    // Returns true when the track key changed in this frame: the caller restarts its own per-track
    // state (title card, lyrics line).
    bool update(const UiContext& context, float frameSeconds);

    TrackDisplay trackDisplay;  // of the current frame
    std::string trackKey;       // title, line feed, artist of the displayed track; empty at start
    float trackAge = 0;         // seconds since trackKey last changed
    std::string announcedKey;   // the last key for which trackChanged was raised
    bool trackChanged = false;  // one-shot; the interface hands it on and clears it
    CoverArt coverArt;          // the now-playing cover

    // The online cover search of radio songs; the public web service unless a test stands in for it.
    CoverSearch coverSearch;

    NowPlayingTracker();
};

}  // namespace velm
