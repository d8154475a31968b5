// Whole albums from MusicBrainz: releases (editions of an album) that fit an album title, an artist
// and a number of files, ranked 0..100, and one release with all its media and tracks. Blocking free
// functions for the album lookup's thread; they never throw. A failed request or an answer that is
// not the service's JSON is a failure (logged once), never "nothing found". Requests pass the
// program-wide MusicBrainz gate.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct AlbumQuery {
    std::string album;  // empty: no search
    std::string artist;
    int fileCount = 0;  // files of the album being completed; below 1 = none given
};

struct ReleaseCandidate {
    std::string id;       // MusicBrainz release id (36 characters)
    std::string title;    // never empty
    std::string artist;   // joined artist credit
    std::string date;     // as the service gives it ("2004-05-17", "2004" or empty)
    std::string country;  // as the service gives it
    std::string media;    // summary such as "CD", "2×CD" or "CD + DVD"
    int trackCount = 0;   // total tracks as the service gives them; 0 = not given
    int mediaCount = 0;   // media listed; 0 = none
    int score = 0;        // 0..100, higher fits better
};

struct ReleaseTrack {
    int disc = 0;           // 1-based
    int number = 0;         // on that disc; 0 = none
    std::string title;      // never empty
    std::string artist;     // the track's credit, else the release's
    double duration = 0.0;  // seconds; 0 = none given
};

struct ReleaseDetails {
    std::string id;
    std::string title;
    std::string artist;
    std::string year;   // first four bytes of the date, or empty
    std::string genre;  // best-voted genre, title-cased, or empty
    int mediaCount = 1;
    std::vector<int> tracksPerMedium;  // entry d - 1: tracks of disc d (0 for a disc that did not occur)
    std::vector<ReleaseTrack> tracks;  // disc by disc in the answer's order; never empty
    std::string coverUrl;              // the front cover at 500 pixels on the Cover Art Archive
};

// Releases fitting the query, best first; empty for an empty album or an answer without a usable
// release; nothing when the request failed, was cancelled or its answer is unusable.
std::optional<std::vector<ReleaseCandidate>> searchReleases(const AlbumQuery& query, const std::atomic<bool>& cancel);

// Reads, scores and sorts a release search answer; nothing when the text is no JSON object with a
// "releases" array.
std::optional<std::vector<ReleaseCandidate>> parseReleaseSearch(std::string_view answer, const AlbumQuery& query);

// The release with its media and tracks; nothing for an id that is no MusicBrainz id, a failed
// request, an unusable answer, or an answer without id, media or tracks.
std::optional<ReleaseDetails> fetchReleaseDetails(const std::string& releaseId, const std::atomic<bool>& cancel);

// Reads a release lookup answer; the cover address is built on coverArtBase.
std::optional<ReleaseDetails> parseReleaseDetails(std::string_view answer, std::string_view coverArtBase);

}  // namespace velm
