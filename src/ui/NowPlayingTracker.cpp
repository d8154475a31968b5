/*
 * Works out once per frame what the interface shows as playing and keeps the lyrics, the cover and
 * the track-changed flag in step with it. The merge functions fill one record from one source: the
 * own player for a file or station, else the track of another player. The tracker then compares
 * the record's title and artist with the key it kept from the frame before, and a difference
 * restarts the track's age and its lyrics. The order inside the update matters, because the age
 * feeds a station's position and the time limit of the announcement, and the record is moved out
 * at the end.
 */
#include "ui/NowPlayingTracker.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/Settings.h"
#include "library/CoverImage.h"
#include "online/CoverSearch.h"
#include "playback/MediaController.h"
#include "ui/UiContext.h"

namespace velm {
namespace {

constexpr float kAnnounceWithinSeconds = 10.0f;  // a cover later than this is no track change any more

// The system clock, not a steady one, because the value is compared with the time stamp in another
// player's record.
double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void mergeFile(const PlayerView& player, MergedNowPlaying& merged) {
    TrackDisplay& display = merged.display;
    display.title = player.nowPlaying.title;
    display.artist = player.nowPlaying.artist;
    display.album = player.nowPlaying.album;
    // Going through a u8string makes the path read the bytes as UTF-8 instead of the platform's
    // narrow encoding, which matters for names outside ASCII on Windows.
    display.path = std::filesystem::path(std::u8string(player.nowPlaying.path.begin(), player.nowPlaying.path.end()));
    display.position = player.position;
    display.duration = player.length;
    if (player.nowPlaying.path.empty()) return;
    merged.coverKey = "file:" + player.nowPlaying.path;
    // The loader holds its own copy of the path, so it does not depend on this record, which is
    // rebuilt every frame.
    merged.coverLoader = [path = display.path](const std::atomic<bool>&) { return readCoverImage(path); };
}

void mergeStation(const PlayerView& player, bool onlineCovers, const CoverSearch& search, MergedNowPlaying& merged) {
    TrackDisplay& display = merged.display;
    display.radio = true;
    display.album = player.nowPlaying.artist;  // the player keeps the station name there
    std::tie(display.artist, display.title) = splitStreamTitle(player.nowPlaying.title);
    // A title without " - " leaves the artist empty, so no search is made for it. The last test
    // catches an empty std::function, which would throw when called.
    if (!onlineCovers || display.artist.empty() || display.title.empty() || !search) return;
    merged.coverKey = "radio:" + display.artist + "\n" + display.title;
    merged.coverLoader = [search, artist = display.artist, title = display.title](const std::atomic<bool>& cancel) {
        return search(artist, title, cancel);
    };
}

void mergeOtherPlayer(const SystemMedia::Info& other, double wallClock, MergedNowPlaying& merged) {
    TrackDisplay& display = merged.display;
    display.title = other.title;
    display.artist = other.artist;
    display.album = other.album;
    display.source = other.source;
    display.known = true;
    display.playing = other.playing;
    // A negative position means unknown and leaves the record at -1. Otherwise a playing track
    // runs on from its stamp: 30 s reported 5 s ago gives 35 s, or 33 s if the track is only 33 s
    // long. The max keeps a stamp ahead of the clock from moving the position back.
    if (other.position >= 0) {
        double position = other.position;
        if (other.playing) position += std::max(0.0, wallClock - other.stamp);
        if (other.duration > 0) position = std::min(position, other.duration);
        display.position = position;
    }
    display.duration = other.duration;
    if (other.artwork.empty()) return;
    // The picture's size is part of the key, so artwork of a different size for the same title and
    // artist counts as a new cover.
    merged.coverKey = "sys:" + other.title + "\n" + other.artist + "\n" + std::to_string(other.artwork.size());
    merged.coverLoader = [artwork = other.artwork](const std::atomic<bool>&) { return artwork; };
}

}  // namespace

// "A - B - C" becomes artist "A" and title "B - C"; the 3 skips the separator itself.
std::pair<std::string, std::string> splitStreamTitle(const std::string& streamTitle) {
    const std::size_t separator = streamTitle.find(" - ");
    if (separator == std::string::npos) return {std::string(), streamTitle};
    return {streamTitle.substr(0, separator), streamTitle.substr(separator + 3)};
}

MergedNowPlaying mergeNowPlaying(const PlayerView& player, const SystemMedia::Info& other, bool onlineCovers,
                                 double wallClock, const CoverSearch& search) {
    MergedNowPlaying merged;
    const int kind = player.nowPlaying.kind;
    // Set only for the own player's kinds; another player's record brings its own playing flag.
    if (kind == 1 || kind == 2) merged.display.playing = player.state == 1 || player.state == 3;
    if (kind == 1) {
        mergeFile(player, merged);
    } else if (kind == 2) {
        mergeStation(player, onlineCovers, search, merged);
    } else if (!other.title.empty() || !other.artist.empty()) {
        mergeOtherPlayer(other, wallClock, merged);
    }
    return merged;
}

NowPlayingTracker::NowPlayingTracker() : coverSearch(fetchCoverOnline) {}

bool NowPlayingTracker::update(const UiContext& context, float frameSeconds) {
    // Stands in while the context has no settings, so the code below can read them without a null
    // check.
    static const Settings kDefaults;
    const Settings& settings = context.settings != nullptr ? *context.settings : kDefaults;
    MediaController* media = context.media;

    // 1-4: the record of this frame.
    MergedNowPlaying merged;
    if (media != nullptr) {
        const Player& player = media->player;
        const PlayerView view{player.nowPlaying, player.state, player.position(), player.lengthSeconds()};
        merged = mergeNowPlaying(view, media->info, settings.online_covers, wallClockSeconds(), coverSearch);
    }
    TrackDisplay& display = merged.display;
    const bool lyricsWanted = settings.lyrics_mode != 0 || settings.karaoke;
    const bool lyricsPossible = !display.title.empty() && !display.artist.empty();
    // Dereferences the media controller, so call it only behind a null check, and before the
    // record is moved out below. A station's album field holds the station name, which is no
    // album, so an empty one is passed instead.
    const auto requestLyrics = [&] {
        media->lyrics.request(display.artist, display.title, display.radio ? std::string() : display.album,
                              display.duration, display.path);
    };

    // 5: a new track restarts the per-track state.
    const std::string key = display.title + "\n" + display.artist;
    const bool keyChanged = key != trackKey;
    if (keyChanged) {
        trackKey = key;
        trackAge = 0;
        if (media != nullptr) {
            if (lyricsPossible && lyricsWanted) requestLyrics();
            else media->lyrics.clear();
        }
    }

    // 6: lyrics switched on during a track are asked for on the next frame.
    if (media != nullptr) {
        // Only status 0 leads to a request here, so a track whose status has moved on is not asked
        // for again each frame.
        if (lyricsWanted && media->lyrics.status == 0 && lyricsPossible) requestLyrics();
        // The poll stands first so that it runs every frame, for stations too. Only a file's
        // result is marked: status 2 counts as usable when the lyrics are synced and have lines,
        // status 3 marks false, and other values leave the mark alone.
        if (media->lyrics.poll() && !display.path.empty() && !display.radio && media->karaoke) {
            if (media->lyrics.status == 2) {
                media->karaoke->mark(display.path, media->lyrics.lyrics.synced && !media->lyrics.lyrics.lines.empty());
            } else if (media->lyrics.status == 3) {
                media->karaoke->mark(display.path, false);
            }
        }
    }

    // 7: a station's position is the age of its title.
    if (display.radio) display.position = trackAge;
    trackAge += frameSeconds;

    // 8: the cover, and the track-changed flag when it came soon enough.
    if (!merged.coverKey.empty()) coverArt.request(merged.coverKey, std::move(merged.coverLoader));
    else coverArt.clear();
    // The cover's update stands first because it has to run every frame, whatever the other
    // conditions say. A cover that arrives too late is still kept, only without the flag, and the
    // announced key stops a second flag for the same track.
    if (coverArt.update() && !display.title.empty() && key != announcedKey && trackAge < kAnnounceWithinSeconds) {
        announcedKey = key;
        trackChanged = true;
    }

    // 9
    trackDisplay = std::move(display);
    return keyChanged;
}

}  // namespace velm
