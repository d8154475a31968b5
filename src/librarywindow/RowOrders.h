// The orders of the library window: one text comparison for every text key, and the orders of the
// groups, the album cards, an album's tracks, the history views and the track table's columns.
// Pure functions; they run only while rows are rebuilt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "librarywindow/LibraryWindow.h"

namespace velm::rows {

// -1 when a comes first, +1 when b does, 0 when equal: non-empty before empty, ASCII letters without
// case, every other byte by its unsigned value, a prefix before the longer text. No locale.
int compareText(const std::string& a, const std::string& b);

// The album artist, else the artist: the key of the artist groups, the cards and the "Interpret" order.
const std::string& albumArtistOf(const LibraryTrack& track);
// The album of a track as the cards know it: albumArtistOf, a line feed, the album.
std::string albumKey(const LibraryTrack& track);

bool groupBefore(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b);
bool cardBefore(const LibraryWindow::AlbumCard& a, const LibraryWindow::AlbumCard& b);
// Disc, then track number, then path.
bool albumTrackBefore(const LibraryTrack* a, const LibraryTrack* b);

// The history views' stable orders: newest added, most recently played, most played first.
void sortByAdded(std::vector<const LibraryTrack*>& rows);
void sortByLastPlayed(std::vector<const LibraryTrack*>& rows);
void sortByPlayCount(std::vector<const LibraryTrack*>& rows);
void sortAlbumTracks(std::vector<const LibraryTrack*>& rows);
// The track table's column order (column ids 0 "#" to 7 "Gespielt"), stable.
void sortByColumn(std::vector<const LibraryTrack*>& rows, int column, bool ascending);

}  // namespace velm::rows
