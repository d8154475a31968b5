/*
 * Scores every file against every track, then hands out the pairs greedily from the best score
 * down. matchReleaseTracks yields only indices; albumProposal then builds the tags for one matched
 * pair, and mostCommon is an independent vote over texts. The inputs are left unchanged, and a
 * file without a good enough pair keeps -1, which a caller must check before indexing the tracks.
 */
#include "online/AlbumMatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "online/TextSimilarity.h"

namespace velm {
namespace {

constexpr float kTitleWeight = 0.6F;
constexpr float kCloseLength = 0.25F;
constexpr float kNearLength = 0.12F;
constexpr float kUnknownLength = 0.1F;
constexpr float kNoNumber = 0.05F;
constexpr float kSameNumber = 0.15F;
constexpr float kMinPairScore = 0.45F;

struct Pair {
    float score = 0;
    std::size_t file = 0;
    std::size_t track = 0;
};

// Adds up title, length and number evidence. With a title similarity of 0, a close length and the
// same number reach only 0.25 + 0.15 = 0.40, below kMinPairScore, so those two alone cannot make a
// pair.
float pairScore(const NormalizedText& fileTitle, const TrackTags& file, const NormalizedText& trackTitle, const ReleaseTrack& track) {
    float score = kTitleWeight * textSimilarity(fileTitle, trackTitle);
    if (file.duration > 0 && track.duration > 0) {
        const double apart = std::fabs(file.duration - track.duration);
        score += apart < 3 ? kCloseLength : apart < 10 ? kNearLength : 0.0F;
    } else {
        // An unknown length earns a little, so that a file without one still ranks above a file
        // whose length is 10 seconds or more off.
        score += kUnknownLength;
    }
    // A missing number earns 0.05, a contradicting one nothing. A file without a disc number (0)
    // may match its track number on any disc.
    if (file.track < 1) {
        score += kNoNumber;
    } else if (file.track == track.number && (file.disc == 0 || file.disc == track.disc)) {
        score += kSameNumber;
    }
    return score;
}

}  // namespace

std::vector<int> matchReleaseTracks(const std::vector<TrackTags>& files, const ReleaseDetails& details) {
    std::vector<int> assignment(files.size(), -1);
    // Every title is normalised once, not once per pair.
    std::vector<NormalizedText> fileTitles;
    fileTitles.reserve(files.size());
    for (const TrackTags& file : files) fileTitles.emplace_back(file.title);
    std::vector<NormalizedText> trackTitles;
    trackTitles.reserve(details.tracks.size());
    for (const ReleaseTrack& track : details.tracks) trackTitles.emplace_back(track.title);

    std::vector<Pair> pairs;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t t = 0; t < details.tracks.size(); ++t) {
            const float score = pairScore(fileTitles[f], files[f], trackTitles[t], details.tracks[t]);
            if (score >= kMinPairScore) pairs.push_back({score, f, t});
        }
    }
    // Stable, so equal scores keep file order, then track order, and the result is repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
    std::vector<bool> used(details.tracks.size(), false);
    for (const Pair& pair : pairs) {
        // If files 0 and 1 score 0.90 and 0.95 with the same track, file 1 takes it and file 0
        // falls back to its next free pair.
        if (assignment[pair.file] != -1 || used[pair.track]) continue;
        assignment[pair.file] = static_cast<int>(pair.track);
        used[pair.track] = true;
    }
    return assignment;
}

TrackTags albumProposal(const TrackTags& current, const ReleaseTrack& track, const ReleaseDetails& details) {
    TrackTags proposal = current;
    proposal.album = details.title;
    proposal.albumArtist = details.artist;
    if (!details.year.empty()) proposal.year = details.year;
    proposal.track = track.number;
    proposal.disc = track.disc;
    proposal.discTotal = details.mediaCount;
    // Disc numbers count from 1 and the list from 0: disc 2 reads entry 1, while disc 0 or 1 reads
    // entry 0. Past the end, the file's own total stays.
    const std::size_t medium = track.disc < 2 ? 0 : static_cast<std::size_t>(track.disc - 1);
    if (medium < details.tracksPerMedium.size()) proposal.trackTotal = details.tracksPerMedium[medium];
    if (proposal.title.empty()) proposal.title = track.title;
    if (proposal.artist.empty()) proposal.artist = track.artist;
    if (proposal.genre.empty()) proposal.genre = details.genre;
    return proposal;
}

std::string mostCommon(const std::vector<std::string>& texts) {
    std::map<std::string, int> counts;  // ordered: the first of equal counts is the smallest text
    for (const std::string& text : texts) {
        // Empty texts get no vote, so two untagged files and one "A" still give "A".
        if (!text.empty()) ++counts[text];
    }
    std::string best;
    int bestCount = 0;
    for (const auto& [text, count] : counts) {
        if (count > bestCount) {
            best = text;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace velm
