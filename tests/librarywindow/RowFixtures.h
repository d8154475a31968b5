// Library records for the row tests, built in memory: a snapshot is a vector sorted by path, as the
// library publishes it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/Library.h"
#include "library/LibraryTrack.h"

namespace velm::test {

// Designated initialisers must follow declaration order in C++, so moving a field breaks callers.
// Fields left out keep their defaults: empty text, zero numbers, year 2000 and a cover.
struct TrackSpec {
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    int track = 0;
    int disc = 0;
    double duration = 0;
    std::string year = "2000";
    bool cover = true;
};

inline LibraryTrack libraryTrack(const TrackSpec& spec) {
    LibraryTrack t;
    t.path = spec.path;
    t.tags.title = spec.title;
    t.tags.artist = spec.artist;
    t.tags.album = spec.album;
    t.tags.albumArtist = spec.albumArtist;
    t.tags.genre = spec.genre;
    t.tags.track = spec.track;
    t.tags.disc = spec.disc;
    t.tags.duration = spec.duration;
    t.tags.year = spec.year;
    t.tags.hasCover = spec.cover;
    return t;
}

// Taken by value, so sorting leaves the caller's vector alone. Paths compare element by element,
// not as strings: "/a/x" comes before "/a-b" although '-' is below '/'. Row pointers into the
// result hold as long as some owner of the snapshot lives.
inline Library::Snapshot snapshotOf(std::vector<LibraryTrack> tracks) {
    std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
}

inline std::vector<std::string> pathsOf(const std::vector<const LibraryTrack*>& rows) {
    std::vector<std::string> out;
    for (const LibraryTrack* row : rows) out.push_back(row->path.native());
    return out;
}

}  // namespace velm::test
