// Library search for phones: free-text search, artists, albums and their tracks over one immutable
// library snapshot. Matching works on folded text (case, accents, umlauts, apostrophes, punctuation
// and "&" normalised), so guests find a title without typing its accents or punctuation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/LibraryTrack.h"

namespace velm::remote {

using TrackFilter = std::function<bool(const LibraryTrack&)>;  // empty: every track takes part

struct ArtistInfo {
    std::string name;  // as written on the first counted track
    int count = 0;
    std::size_t cover = static_cast<std::size_t>(-1);  // first counted track with a cover, -1 for none
};

struct AlbumInfo {
    std::string name;
    std::string artist;  // album artist, else artist, of the first counted track
    std::string year;
    int count = 0;
    std::size_t cover = static_cast<std::size_t>(-1);
};

std::string foldForSearch(std::string_view text, bool expandUmlauts);
// Indices into tracks, best match first.
std::vector<std::size_t> searchTracks(const std::vector<LibraryTrack>& tracks, std::string_view query,
                                      std::size_t limit, const TrackFilter& filter);
// The tracks of one artist (or album artist), in album order.
std::vector<std::size_t> artistTracks(const std::vector<LibraryTrack>& tracks, std::string_view artist,
                                      std::size_t limit, const TrackFilter& filter);
// The tracks of one album, optionally of one artist, in track order.
std::vector<std::size_t> albumTracks(const std::vector<LibraryTrack>& tracks, std::string_view album,
                                     std::string_view artist, std::size_t limit, const TrackFilter& filter);
// The artists with the most tracks, alphabetically by folded name.
std::vector<ArtistInfo> topArtists(const std::vector<LibraryTrack>& tracks, std::size_t limit,
                                   const TrackFilter& filter);
// The albums with the most tracks, or with an artist the artist's albums oldest first.
std::vector<AlbumInfo> topAlbums(const std::vector<LibraryTrack>& tracks, std::size_t limit,
                                 const TrackFilter& filter, std::string_view artist);

}  // namespace velm::remote
