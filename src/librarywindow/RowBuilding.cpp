// Row building: the rows, artist and genre groups and album cards of the current view, rebuilt only
// when the signature of their inputs changes.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "librarywindow/LibraryWindow.h"
#include "librarywindow/RowOrders.h"
#include "playback/MediaController.h"

namespace velm {
namespace {

// The cap for RecentlyAdded, RecentlyPlayed and MostPlayed. It is applied after sorting, so what
// falls away is the tail of the order.
constexpr std::size_t kHistoryRows = 500;
// Written into the signature when the queue has no current entry, so that gaining or losing one
// changes the text.
constexpr std::size_t kNoCurrent = 9999999;

// Only the 26 ASCII letters change. Bytes of multi-byte UTF-8 characters are all 0x80 or above and
// pass through untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The group of a track in the artist (1) or genre (3) view.
const std::string& groupKey(const LibraryTrack& track, int view) {
    // Every view but Genres groups by album artist, with the track's artist as the fallback.
    const std::string& key = view == LibraryWindow::Genres ? track.tags.genre : rows::albumArtistOf(track);
    // Tracks without the tag share the kUnknownGroup entry, so they can still be counted and
    // selected like any other group.
    return key.empty() ? kUnknownGroup : key;
}

// Compares against lowered text, so `search` must already be in lower-case ASCII; a capital letter
// in it would never match.
bool passesSearch(const LibraryTrack& track, const std::string& search) {
    if (search.empty()) return true;
    const TrackTags& t = track.tags;
    std::string text;
    // The extra 64 bytes leave room for the separators and the file name; a longer name merely
    // costs a reallocation.
    text.reserve(t.title.size() + t.artist.size() + t.album.size() + t.albumArtist.size() + t.genre.size() + 64);
    for (const std::string* part : {&t.title, &t.artist, &t.album, &t.albumArtist, &t.genre}) {
        text += *part;
        // The line feed keeps a match from spanning two fields: title "Blue" and artist "Sky" are
        // not found by "bluesky".
        text += '\n';
    }
    // Appending native() to a std::string compiles only where paths are stored as char, as on
    // POSIX systems.
    text += track.path.filename().native();
    return lowerAscii(std::move(text)).find(search) != std::string::npos;
}

// One missing item is enough. Album artist, track and disc number do not count, since many
// complete files lack them.
bool incomplete(const LibraryTrack& track) {
    const TrackTags& t = track.tags;
    return t.title.empty() || t.artist.empty() || t.album.empty() || t.year.empty() || t.genre.empty() || !t.hasCover;
}

// A binary search, so `tracks` must be sorted by path in ascending order. The result points into
// the vector and is valid only until that changes; null means the path is not in it.
const LibraryTrack* findTrack(const std::vector<LibraryTrack>& tracks, const std::filesystem::path& path) {
    auto it = std::lower_bound(tracks.begin(), tracks.end(), path,
                               [](const LibraryTrack& entry, const std::filesystem::path& p) { return entry.path < p; });
    return it != tracks.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

// The queue and a playlist show all their entries whatever the karaoke state. The signature and
// buildRows both ask here, so they cannot disagree on whether the filter counts.
bool LibraryWindow::karaokeFilters(const RowSource& source) const {
    return source.hasKaraoke != nullptr && view != Queue && view != Playlist;
}

// Joins everything the rows depend on into one text, to be compared with the last build's. An
// empty search and selection, generation 7 and a queue of two with entry 0 current give
// "|||||7|2|0" after the view number, then the file names. The sort column and direction are not
// in it, so a change of those takes effect only with rowsDirty set.
std::string LibraryWindow::rowSignatureFor(const RowSource& source) const {
    std::string signature = std::to_string(view);
    for (const std::string* part : {&search, &selectedGroup, &selectedAlbum, &selectedPlaylist}) {
        signature += '|';
        signature += *part;
    }
    signature += '|';
    signature += std::to_string(source.libraryGeneration);
    // The karaoke generation joins only while the filter applies, so progress of the index does
    // not rebuild other views. The "|k" itself makes switching the filter on or off a change.
    if (karaokeFilters(source)) {
        signature += "|k";
        signature += std::to_string(source.karaokeGeneration);
    }
    if (view == Queue) {
        const std::size_t length = source.queue != nullptr ? source.queue->size() : 0;
        signature += '|';
        signature += std::to_string(length);
        signature += '|';
        signature += std::to_string(source.queueCurrent.value_or(kNoCurrent));
        if (source.queue != nullptr) {
            // File names in queue order let a reorder show even when the length and the current
            // index stay the same.
            for (const Track& track : *source.queue) signature += track.path.filename().native();
        }
    }
    return signature;
}

// Returns false when the old rows still hold. The rows are pointers into source.tracks or
// listTracks, so the library's vector must stay alive and unmoved for as long as the rows are
// used.
bool LibraryWindow::buildRows(const RowSource& source) {
    std::string signature = rowSignatureFor(source);
    if (signature == rowSignature && !rowsDirty) return false;
    rowSignature = std::move(signature);
    rowsDirty = false;
    rows.clear();
    rowQueueIndex.clear();
    listTracks.clear();
    groups.clear();
    albums.clear();

    const bool karaokeOn = karaokeFilters(source);
    // karaokeOn is tested first, so an empty hasKaraoke is never called.
    auto passesKaraoke = [&](const LibraryTrack& track) { return !karaokeOn || source.hasKaraoke(track.path); };
    auto passes = [&](const LibraryTrack& track) { return passesKaraoke(track) && passesSearch(track, search); };
    // Static, so that `all` can refer to an empty list when there is no library.
    static const std::vector<LibraryTrack> kNone;
    const std::vector<LibraryTrack>& all = source.tracks ? *source.tracks : kNone;

    // Queue and playlist keep their own order and their duplicates: they return before the sorting
    // below.
    if (view == Queue || view == Playlist) {
        std::vector<std::filesystem::path> paths;
        if (view == Queue && source.queue != nullptr) {
            paths.reserve(source.queue->size());
            for (const Track& track : *source.queue) paths.push_back(track.path);
        } else if (view == Playlist) {
            paths = source.playlist;
        }
        listTracks.reserve(paths.size());  // rows point into it: never grows after this
        for (const std::filesystem::path& path : paths) {
            if (const LibraryTrack* known = findTrack(all, path)) {
                // Library entries are copied, because the queue may fill in tags below. A path the
                // library does not know still gets a row, with nothing but its path.
                listTracks.push_back(*known);
            } else {
                LibraryTrack pathOnly;
                pathOnly.path = path;
                listTracks.push_back(std::move(pathOnly));
            }
        }
        if (view == Queue) {
            // Every path added exactly one entry, so listTracks[i] belongs to queue entry i. With
            // a null queue the list is empty and the pointer is not touched. The queue's title and
            // artist only fill gaps, and they do so before the search runs, so they can be found.
            for (std::size_t i = 0; i < listTracks.size(); ++i) {
                const Track& entry = (*source.queue)[i];
                if (listTracks[i].tags.title.empty()) listTracks[i].tags.title = entry.title;
                if (listTracks[i].tags.artist.empty()) listTracks[i].tags.artist = entry.artist;
            }
        }
        for (std::size_t i = 0; i < listTracks.size(); ++i) {
            if (!passes(listTracks[i])) continue;
            rows.push_back(&listTracks[i]);
            // Remembers where a row sits in the unfiltered queue. If only entries 1 and 4 pass the
            // search, this holds {1, 4}, and row 1 means queue entry 4.
            if (view == Queue) rowQueueIndex.push_back(i);
        }
        if (view == Queue) {
            queueLength = source.queue != nullptr ? source.queue->size() : 0;
            queueCurrent = source.queueCurrent;
        }
        return true;
    }

    if (view == Artists || view == Genres) {
        // A hash map instead of a search through the groups built so far: large libraries have
        // thousands of artists.
        std::unordered_map<std::string_view, std::size_t> where;
        // The search is left out here on purpose of the counts: a group's number covers all its
        // tracks that pass the karaoke filter, not just those matching the search.
        for (const LibraryTrack& track : all) {
            if (!passesKaraoke(track)) continue;
            const std::string& key = groupKey(track, view);
            // The keys view the tracks' tags and not the strings in `groups`, which may move as
            // that vector grows. The map stores an index for the same reason.
            auto [it, added] = where.try_emplace(key, groups.size());
            if (added) groups.emplace_back(key, 0);
            ++groups[it->second].second;
        }
        // Sorting makes the indices in `where` stale, so it has to come after the counting. Names
        // that differ only in case stay separate groups, because the map compares bytes.
        std::sort(groups.begin(), groups.end(), rows::groupBefore);
    }

    // Without a selected album this view yields cards only and leaves `rows` empty.
    if (view == Albums && selectedAlbum.empty()) {
        std::unordered_map<std::string, std::size_t> where;
        for (const LibraryTrack& track : all) {
            if (!passes(track)) continue;
            auto [it, added] = where.try_emplace(rows::albumKey(track), albums.size());
            if (added) {
                // The first passing track gives the card its names and cover source. The count
                // starts at 0 because that track is counted below like the others.
                albums.push_back(AlbumCard{.key = it->first,
                                           .album = track.tags.album,
                                           .artist = rows::albumArtistOf(track),
                                           .year = track.tags.year,
                                           .coverSource = track.path,
                                           .trackCount = 0});
            }
            AlbumCard& card = albums[it->second];
            ++card.trackCount;
            // The first non-empty year wins, so one untagged track does not leave the card without
            // a year.
            if (card.year.empty()) card.year = track.tags.year;
        }
        std::sort(albums.begin(), albums.end(), rows::cardBefore);
        return true;
    }

    auto belongs = [&](const LibraryTrack& track) {
        switch (view) {
        case Artists:
            // A track also belongs to its own artist, not only to its album artist's group. One
            // with album artist "Various" and artist "Nina" is counted under "Various" but listed
            // under both, so an artist can have more rows than the group's count says.
            return selectedGroup.empty() || groupKey(track, Artists) == selectedGroup ||
                   track.tags.artist == selectedGroup;
        case Albums: return rows::albumKey(track) == selectedAlbum;
        // Unlike Artists, Genres lists no tracks until a group is selected.
        case Genres: return !selectedGroup.empty() && groupKey(track, Genres) == selectedGroup;
        case RecentlyPlayed: return track.lastPlayed > 0;
        case MostPlayed: return track.playCount > 0;
        case Incomplete: return incomplete(track);
        default: return true;
        }
    };
    for (const LibraryTrack& track : all) {
        if (belongs(track) && passes(track)) rows.push_back(&track);
    }
    // The history views and an album have fixed orders; the table's sort column applies to the
    // remaining views.
    switch (view) {
    case RecentlyAdded: rows::sortByAdded(rows); break;
    case RecentlyPlayed: rows::sortByLastPlayed(rows); break;
    case MostPlayed: rows::sortByPlayCount(rows); break;
    case Albums: rows::sortAlbumTracks(rows); break;
    default: rows::sortByColumn(rows, sortColumn, sortAscending); break;
    }
    if ((view == RecentlyAdded || view == RecentlyPlayed || view == MostPlayed) && rows.size() > kHistoryRows) {
        rows.resize(kHistoryRows);
    }
    return true;
}

// Gathers the inputs and checks the signature before buildRows does so again. The early check is
// what spares unchanged frames the reading of the playlist file.
void LibraryWindow::rebuildRows(MediaController& media) {
    RowSource source;
    source.tracks = tracks;
    source.libraryGeneration = media.library != nullptr ? media.library->generation.load() : 0;
    source.queue = &media.playlist.tracks;
    source.queueCurrent = media.playlist.current;
    if (media.karaokeEnabled && media.karaoke != nullptr) {
        KaraokeIndex* karaoke = media.karaoke.get();
        // The lambda holds a plain pointer, which is enough because `source` does not outlive this
        // call.
        source.hasKaraoke = [karaoke](const std::filesystem::path& path) { return karaoke->has(path); };
        source.karaokeGeneration = karaoke->generation.load();
    }
    if (rowSignatureFor(source) == rowSignature && !rowsDirty) return;
    // The playlist file is read only for a rebuild: its contents are not part of the signature.
    if (view == Playlist && media.library != nullptr) source.playlist = media.library->loadPlaylist(selectedPlaylist);
    buildRows(source);
}

// Returns the files in row order. Selected tracks that the current view or search hides are left
// out.
std::vector<std::filesystem::path> LibraryWindow::selectedFiles() const {
    std::vector<std::filesystem::path> files;
    for (const LibraryTrack* row : rows) {
        if (selection.contains(selectionKey(row->path))) files.push_back(row->path);
    }
    return files;
}

std::vector<std::filesystem::path> LibraryWindow::rowFiles() const {
    std::vector<std::filesystem::path> files;
    files.reserve(rows.size());
    for (const LibraryTrack* row : rows) files.push_back(row->path);
    return files;
}

// Turns a visible row into its queue index. Other views, and rows past the end, get the number
// back unchanged.
std::size_t LibraryWindow::queuePosition(std::size_t row) const {
    return view == Queue && row < rowQueueIndex.size() ? rowQueueIndex[row] : row;
}

}  // namespace velm
