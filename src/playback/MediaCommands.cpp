// The queue and transport commands of the media controller.
#include <algorithm>

#include "core/Paths.h"
#include "library/TagReader.h"
#include "playback/MediaController.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Also the bound below which "previous" steps back a track: at 2.5 s it leaves the track, at 3.5 s
// it rewinds.
constexpr double kRestartThreshold = 3.0;  // seconds into a track after which "previous" restarts it

}  // namespace

// The old queue length serves as the index of the first new track, so this relies on the playlist
// appending.
std::size_t MediaController::addPaths(const std::vector<fs::path>& paths, bool play) {
    const std::size_t before = playlist.tracks.size();
    const std::size_t added = playlist.addPaths(paths, true);
    if (added == 0) return 0;
    playlistDirty = true;
    if (play && (player.state == 0 || player.state == 4)) playTrack(before);
    // Saving after playTrack() lets the same pass include the play it recorded.
    persist();
    return added;
}

void MediaController::removeTracks(std::vector<std::size_t> indices) {
    // Highest first, so an erase leaves the rows still to be removed in place; a duplicate would
    // take the neighbour as well. Removing {1, 3, 3} erases row 3, then row 1, and a current row
    // of 4 ends up as 2.
    std::sort(indices.begin(), indices.end(), std::greater<>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    bool currentRemoved = false;
    for (const std::size_t index : indices) {
        if (index >= playlist.tracks.size()) continue;
        if (playlist.current == index) currentRemoved = true;
        playlist.tracks.erase(playlist.tracks.begin() + static_cast<std::ptrdiff_t>(index));
        if (playlist.current) {
            if (*playlist.current == index) {
                playlist.current.reset();
            } else if (*playlist.current > index) {
                --*playlist.current;
            }
        }
        // Cancels the prepared deck if it held this row, or moves its index down by one if it lay
        // behind.
        shiftPrepared(index, -1);
        playlist.rebuildOrder();
    }
    // The stop waits until the loop is done, because the current index is already reset by then
    // and the flag alone remembers the loss.
    if (currentRemoved && player.nowPlaying.kind == 1) {
        player.stop();
        clearPrepared();  // the stop took the prepared deck with it
    }
    playlistDirty = true;
    persist();
}

void MediaController::clearPlaylist() {
    // Playback that does not come from the queue goes on.
    if (player.nowPlaying.kind == 1) player.stop();
    if (preparedIndex) {
        player.cancelNext();
        clearPrepared();
    }
    playlist.tracks.clear();
    playlist.current.reset();
    playlist.order.clear();
    playlistDirty = true;
    persist();
}

// Moves through the play order, not the row numbers, and wraps at the end whatever the repeat
// mode, unlike followingTrack(). With the order 2, 0, 1 and row 1 current, row 2 comes next. A
// current row missing from the order has a position equal to its size and so leads to the front as
// well.
void MediaController::next() {
    if (player.nowPlaying.kind == 2) return;
    if (otherPlayerShown()) {
        systemMedia.next();
        return;
    }
    const std::vector<std::size_t>& order = playlist.order;
    if (playlist.tracks.empty() || order.empty()) return;
    if (!playlist.current) {
        playTrack(order.front());
        return;
    }
    const std::size_t position = positionInOrder(*playlist.current);
    playTrack(position + 1 < order.size() ? order[position + 1] : order.front());
}

void MediaController::previous() {
    if (player.nowPlaying.kind == 2) return;
    if (otherPlayerShown()) {
        systemMedia.previous();
        return;
    }
    // After the queue has ended, the deck still holds the last track, stopped at its end: seeking it
    // would be heard by no one, so that track starts again instead.
    const bool ended = player.nowPlaying.kind == 1 && player.state == 0;
    // Only a deck in one of these two states is rewound; otherwise the command goes on to choose a
    // track.
    const bool heard = player.nowPlaying.kind == 1 && (player.state == 1 || player.state == 2);
    if (heard && player.position() > kRestartThreshold) {
        player.seek(0);
        return;
    }
    const std::vector<std::size_t>& order = playlist.order;
    if (playlist.tracks.empty() || order.empty()) return;
    if (!playlist.current) {
        if (!ended) {
            playTrack(order.front());
            return;
        }
        // update() resets the current row when the queue ends, so the row is found again by its
        // path. Searching backwards picks the latest place in the order if the file is queued
        // twice; if it is gone, the last track plays.
        const fs::path last(player.nowPlaying.path);
        const auto found = std::find_if(order.rbegin(), order.rend(), [&](std::size_t index) {
            return index < playlist.tracks.size() && playlist.tracks[index].path == last;
        });
        playTrack(found != order.rend() ? *found : order.back());
        return;
    }
    const std::size_t position = positionInOrder(*playlist.current);
    // The first track wraps to the last. A row missing from the order gets the position
    // order.size() and also goes to the last.
    playTrack(position == 0 || position >= order.size() ? order.back() : order[position - 1]);
}

// The cases run from the most to the least specific: a deck that can be paused, the station last
// chosen, the current row, then the front of the order. playTrack() resets the station, so after a
// queue track the station case no longer applies.
void MediaController::togglePlay() {
    if (otherPlayerShown()) {
        systemMedia.togglePlay();
        return;
    }
    if (player.state == 1 || player.state == 2 || player.state == 3) {
        player.togglePause();
    } else if (player.nowPlaying.kind != 1 && currentStation) {
        playStation(Station(*currentStation));  // a copy: playStation replaces the member
    } else if (playlist.current) {
        playTrack(*playlist.current);
    } else if (!playlist.tracks.empty() && !playlist.order.empty()) {
        playTrack(playlist.order.front());
    }
}

std::vector<Track> MediaController::tracksFor(const std::vector<fs::path>& paths) {
    // Held for the whole loop because the entries found below point into it.
    const Library::Snapshot snapshot = library->snapshot();
    std::vector<Track> tracks;
    tracks.reserve(paths.size());
    for (const fs::path& given : paths) {
        // Stored as Playlist::addPaths stores its paths, so the library knows the file and counts its plays.
        const fs::path path = velm::paths::absoluteNormal(given);
        Track track{path, {}, {}, false};
        if (const LibraryTrack* entry = findEntry(*snapshot, path)) {
            track.title = entry->tags.title;
            track.artist = entry->tags.artist;
        } else {
            // Reads the file itself only when the library has no entry for it.
            TrackTags tags = readTags(path);
            track.title = std::move(tags.title);
            track.artist = std::move(tags.artist);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void MediaController::playFiles(const std::vector<fs::path>& paths, std::size_t index) {
    if (paths.empty()) return;
    // The prepared deck belongs to the old queue and must not start after the new track.
    if (preparedIndex) {
        player.cancelNext();
        clearPrepared();
    }
    playlist.tracks.clear();
    playlist.current.reset();
    playlist.order.clear();
    playlist.addTracks(tracksFor(paths));
    playlistDirty = true;
    // An index past the end plays the last track: 9 in a queue of three becomes 2.
    playTrack(std::min(index, playlist.tracks.size() - 1));
    persist();
}

void MediaController::enqueue(const std::vector<fs::path>& paths) {
    // Both values are taken before the queue grows: they tell whether playback was idle and which
    // row is the first new one.
    const int stateBefore = player.state;
    const std::size_t countBefore = playlist.tracks.size();
    playlist.addTracks(tracksFor(paths));
    playlistDirty = true;
    // The size check covers an empty list, where countBefore would point past the end.
    if ((stateBefore == 0 || stateBefore == 4) && player.nowPlaying.kind != 2 && playlist.tracks.size() > countBefore) {
        playTrack(countBefore);
    }
    persist();
}

void MediaController::playNext(const std::vector<fs::path>& paths) {
    // Goes behind tracks queued earlier, so several requests play in the order they were made:
    // with row 2 current and rows 3 and 4 queued, the new ones start at row 5. Without a current
    // track the search starts at row 0.
    std::size_t at = playlist.current ? *playlist.current + 1 : 0;
    while (at < playlist.tracks.size() && playlist.tracks[at].queued) ++at;
    at = std::min(at, playlist.tracks.size());
    std::vector<Track> inserted = tracksFor(paths);
    for (Track& track : inserted) track.queued = true;
    const std::size_t count = inserted.size();
    playlist.tracks.insert(playlist.tracks.begin() + static_cast<std::ptrdiff_t>(at),
                           std::make_move_iterator(inserted.begin()), std::make_move_iterator(inserted.end()));
    if (playlist.current && *playlist.current >= at) *playlist.current += count;
    // Keeps the prepared index on its own track. If the rebuilt order now names another follower,
    // updateTransition() cancels the deck and prepares that one.
    shiftPrepared(at, static_cast<std::ptrdiff_t>(count));
    playlist.rebuildOrder();
    playlistDirty = true;
    persist();
}

}  // namespace velm
