// Tag proposals for one audio file from two public services: MusicBrainz recordings (with album,
// numbers, year, genre and a Cover Art Archive picture of the best-suited release) and iTunes Search
// songs (with large artwork). Both lists are scored 0..100, merged, and the best twelve kept.
// Blocking free functions for worker threads; they never throw. A service that cannot be reached or
// answers with anything but its JSON has failed (logged once), which is never "nothing found". Every
// request carries the HTTP client's user agent and passes its service's gate.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/TrackTags.h"
#include "online/LookupQuery.h"
#include "online/WebDocument.h"

namespace velm {

struct TagCandidate {
    TrackTags tags;                // at most the six texts, the four numbers and the duration are filled
    std::string source;            // "MusicBrainz" or "iTunes"
    int score = 0;                 // 0..100, higher is better
    std::string coverUrl;          // the proposal's own cover; may be empty
    std::string fallbackCoverUrl;  // tried when the first gives nothing (MusicBrainz proposals only)
};

// At most 12 proposals, best first (MusicBrainz before iTunes on equal scores). Empty for an empty
// title, when the cancel flag is set after the MusicBrainz step, or when both services answered
// without a hit; nothing (failed) when there is no hit and a service failed. The hits of one service
// are kept when the other fails.
std::optional<std::vector<TagCandidate>> lookupTags(const LookupQuery& query, const std::atomic<bool>& cancel);

// Whether the proposal names a cover at all (its own address or the fallback).
bool offersCover(const TagCandidate& candidate);

// The encoded cover of the proposal (its own address, else the fallback) as served; only bytes that
// decode as a picture count. Empty when neither address gives one.
std::vector<std::uint8_t> fetchCandidateCover(const TagCandidate& candidate, const std::atomic<bool>& cancel);

// The current tags with every empty text and every number 0 taken from the proposal; cover flag,
// duration and gains stay the current ones.
TrackTags fillMissing(const TrackTags& current, const TrackTags& proposed);

// How well a proposal fits the query, 0..100: title, artist, duration and album agreement blended with
// the service's own relevance (sourceScore, 0..100).
int scoreCandidate(const TrackTags& proposal, const LookupQuery& query, double proposalDuration, int sourceScore);

namespace detail {

// The services besides MusicBrainz, which has its environment override instead.
struct TagServices {
    WebEndpoint itunes;        // iTunes Search API, with its gate
    std::string coverArtBase;  // Cover Art Archive, for the cover addresses of MusicBrainz proposals
};

// The built-in services.
const TagServices& tagServices();

// lookupTags against the given services.
std::optional<std::vector<TagCandidate>> lookupTagsAt(const TagServices& services, const LookupQuery& query,
                                                      const std::atomic<bool>& cancel);

// The proposals of a MusicBrainz recording search answer, in answer order (unsorted); nothing when
// the text is no JSON object with a "recordings" array.
std::optional<std::vector<TagCandidate>> readRecordings(std::string_view answer, const LookupQuery& query,
                                                        std::string_view coverArtBase);

// The proposals of an iTunes Search answer, in answer order (unsorted); nothing when the text is no
// JSON object with a "results" array.
std::optional<std::vector<TagCandidate>> readItunesSongs(std::string_view answer, const LookupQuery& query);

}  // namespace detail
}  // namespace velm
