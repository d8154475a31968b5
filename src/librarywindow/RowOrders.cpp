/*
 * Supplies the comparisons and stable sorts that put groups, album cards and track rows in order.
 * The comparisons return -1, 0 or 1, which lets them be chained: the first non-zero result
 * decides. Text goes through compareText, so titles, artists and albums follow the same rules
 * everywhere. Sorting by column asks for the column's key first and for its tie-break only on
 * equality, then applies the direction to the result. The sorts move pointers and leave the tracks
 * themselves alone.
 */
#include "librarywindow/RowOrders.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velm::rows {
namespace {

// Works on unsigned values, so UTF-8 bytes from 0x80 up come after the ASCII letters. A signed
// char would put them first.
unsigned char folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

template <typename T>
int threeWay(T a, T b) {
    // Compares instead of subtracting, since a difference could overflow, or wrap for the unsigned
    // sizes compareText passes.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN compares equal to everything, so a broken duration never breaks the sort's ordering rules
// more than the equal keys a stable sort already handles.
int compareDuration(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return 0;
    return threeWay(a, b);
}

int albumTrackOrder(const LibraryTrack& a, const LibraryTrack& b) {
    if (const int r = threeWay(a.tags.disc, b.tags.disc); r != 0) return r;
    if (const int r = threeWay(a.tags.track, b.tags.track); r != 0) return r;
    // The path settles what equal or missing numbers leave open, so two different paths never tie.
    return a.path < b.path ? -1 : (b.path < a.path ? 1 : 0);
}

// The key of one column, and the tie-break of the columns that have one (already turned for the
// direction, since the tie-break reverses with it).
int columnKey(const LibraryTrack& a, const LibraryTrack& b, int column) {
    switch (column) {
    case 0: return threeWay(a.tags.track, b.tags.track);
    case 1: return compareText(a.displayTitle(), b.displayTitle());
    case 2: return compareText(albumArtistOf(a), albumArtistOf(b));
    case 3: return compareText(a.tags.album, b.tags.album);
    // The year is text: "1999" comes before "2005" by its characters, and a missing year counts as
    // larger than any.
    case 4: return compareText(a.tags.year, b.tags.year);
    case 5: return compareText(a.tags.genre, b.tags.genre);
    case 6: return compareDuration(a.tags.duration, b.tags.duration);
    case 7: return threeWay(a.playCount, b.playCount);
    // An unknown column ties all rows, and the stable sort then leaves them as they were.
    default: return 0;
    }
}

// Within one artist the rows run by album and then in album order; within one album name, in album
// order. Other columns leave ties to the stable sort.
int columnTieBreak(const LibraryTrack& a, const LibraryTrack& b, int column) {
    if (column == 2) {
        if (const int r = compareText(a.tags.album, b.tags.album); r != 0) return r;
        return albumTrackOrder(a, b);
    }
    if (column == 3) return albumTrackOrder(a, b);
    return 0;
}

}  // namespace

int compareText(const std::string& a, const std::string& b) {
    if (a.empty() != b.empty()) return a.empty() ? 1 : -1;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = folded(a[i]);
        const unsigned char y = folded(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // Reached when the shorter text is a prefix of the longer, case aside: "abba" and "ABBA Gold"
    // agree on 4 bytes, and 4 < 9 puts "abba" first.
    return threeWay(a.size(), b.size());
}

const std::string& albumArtistOf(const LibraryTrack& track) {
    return track.tags.albumArtist.empty() ? track.tags.artist : track.tags.albumArtist;
}

std::string albumKey(const LibraryTrack& track) {
    std::string key = albumArtistOf(track);
    // The separator keeps artist "AB" with album "C" apart from artist "A" with album "BC".
    key += '\n';
    key += track.tags.album;
    return key;
}

bool groupBefore(const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) {
    return compareText(a.first, b.first) < 0;
}

bool cardBefore(const LibraryWindow::AlbumCard& a, const LibraryWindow::AlbumCard& b) {
    if (const int r = compareText(a.artist, b.artist); r != 0) return r < 0;
    return compareText(a.album, b.album) < 0;
}

bool albumTrackBefore(const LibraryTrack* a, const LibraryTrack* b) { return albumTrackOrder(*a, *b) < 0; }

// Equal values keep the order the rows came in, here and in the two sorts below.
void sortByAdded(std::vector<const LibraryTrack*>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->added > b->added; });
}

void sortByLastPlayed(std::vector<const LibraryTrack*>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->lastPlayed > b->lastPlayed; });
}

void sortByPlayCount(std::vector<const LibraryTrack*>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->playCount > b->playCount; });
}

void sortAlbumTracks(std::vector<const LibraryTrack*>& rows) {
    std::stable_sort(rows.begin(), rows.end(), albumTrackBefore);
}

void sortByColumn(std::vector<const LibraryTrack*>& rows, int column, bool ascending) {
    const int sign = ascending ? 1 : -1;
    std::stable_sort(rows.begin(), rows.end(), [column, sign](const LibraryTrack* a, const LibraryTrack* b) {
        int r = columnKey(*a, *b, column);
        if (r == 0) r = columnTieBreak(*a, *b, column);
        // Turning the sign reverses key and tie-break together, while 0 stays 0 and keeps the sort
        // stable. Descending by artist therefore also runs each artist's albums from Z to A and
        // their tracks from last to first, and puts empty artists at the top.
        return sign * r < 0;
    });
}

}  // namespace velm::rows
