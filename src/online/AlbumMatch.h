// Pairs the files of an album with the tracks of a chosen release and proposes each file's tags from
// its track and the release. Pure functions; the album lookup runs them on its thread.
#pragma once

#include <string>
#include <vector>

#include "library/TrackTags.h"
#include "online/ReleaseSearch.h"

namespace velm {

// One entry per file, in the order given: the index of its track in details.tracks, or -1. Each track
// goes to at most one file; the best-fitting pairs (title, length, number) are taken first.
std::vector<int> matchReleaseTracks(const std::vector<TrackTags>& files, const ReleaseDetails& details);

// The tags proposed for a matched file: album-level fields and numbering from the release, title,
// artist and genre only where the file has none.
TrackTags albumProposal(const TrackTags& current, const ReleaseTrack& track, const ReleaseDetails& details);

// The non-empty text that occurs most often (the smallest byte-wise of equally frequent ones); empty
// when there is none.
std::string mostCommon(const std::vector<std::string>& texts);

}  // namespace velm
