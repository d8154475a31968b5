/*
 * Searches MusicBrainz for releases that fit an album and reads one chosen release in full. A
 * search runs from searchReleases to parseReleaseSearch, where candidateOf checks and fills one
 * candidate per release and releaseScore rates it before the list is sorted. A lookup runs from
 * fetchReleaseDetails to detailsOf, which walks the media and has readMedium append their tracks.
 * The two parse functions take the answer's text and do no network work. No state is kept between
 * calls.
 */
#include "online/ReleaseSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Json.h"
#include "core/Text.h"
#include "online/MusicBrainz.h"
#include "online/TextSimilarity.h"

namespace velm {
namespace {

constexpr std::string_view kSearchPath = "/ws/2/release?fmt=json&limit=15&query=";
constexpr std::string_view kLookupPath = "/ws/2/release/";
constexpr std::string_view kLookupQuery = "?fmt=json&inc=recordings+artist-credits+genres";
constexpr std::string_view kUnknownFormat = "?";
constexpr std::string_view kTimes = "\u00D7";
constexpr std::string_view kJoin = " + ";
// Discs beyond this are no real album: their position must not size the per-disc counts.
constexpr int kMaxDisc = 99;
// Stands in for a missing relevance from the service and is worth 5 of its 10 points.
constexpr int kDefaultRelevance = 50;

// Score weights; a release that fits in every way reaches 35 + 20 + 20 + 8 + 7 + 10 = 100.
constexpr float kTitleWeight = 35.0F;
constexpr float kArtistWeight = 20.0F;
// Half of kArtistWeight, given to each release alike when the query names no artist, so the order
// is left to the other criteria. Such a query can reach 90 at most.
constexpr float kNoArtist = 10.0F;
constexpr float kTrackCountWeight = 20.0F;
constexpr float kNoTrackCount = 8.0F;
constexpr float kOfficial = 8.0F;
constexpr float kPlainAlbum = 7.0F;
constexpr int kSmallAlbum = 5;
// Keeps the track count rule from being too strict for few files: with 2 files and 3 tracks the
// share is 1 - 1/4 = 0.75, where a spread of 2 would leave 0.5.
constexpr float kSmallAlbumSpread = 4.0F;

// "2×CD + DVD": equal formats grouped in order of first appearance; a medium without one is "?".
std::string mediaSummary(const json::Value* media) {
    if (media == nullptr) return {};
    std::vector<std::pair<std::string, int>> groups;
    for (const json::Value& medium : media->items) {
        std::string format(medium.stringOr("format", ""));
        if (format.empty()) format = kUnknownFormat;
        // A linear search over the few groups keeps them in order of first appearance, which a map
        // sorted by format would lose.
        const auto group = std::find_if(groups.begin(), groups.end(), [&format](const auto& g) { return g.first == format; });
        if (group == groups.end()) {
            groups.emplace_back(std::move(format), 1);
        } else {
            ++group->second;
        }
    }
    std::string summary;
    for (const auto& [format, count] : groups) {
        if (!summary.empty()) summary += kJoin;
        // A single medium gets no count: CD, DVD, CD gives "2×CD + DVD", and one CD alone gives
        // "CD".
        if (count > 1) summary += std::to_string(count) + std::string(kTimes);
        summary += format;
    }
    return summary;
}

bool isPlainAlbum(const json::Value& release) {
    const json::Value* group = release.find("release-group");
    if (group == nullptr || group->type != json::Type::Object) return false;
    const json::Value* type = group->find("primary-type");
    if (type == nullptr || type->type != json::Type::String || type->text != "Album") return false;
    const json::Value* secondary = arrayMember(*group, "secondary-types");
    // Secondary types mark things such as compilations or live albums, which get no bonus. A
    // missing list counts the same as an empty one.
    return secondary == nullptr || secondary->items.empty();
}

// The query's texts normalised once for all releases of an answer.
struct QueryTexts {
    explicit QueryTexts(const AlbumQuery& asked) : query(asked), album(asked.album), artist(asked.artist) {}
    // Held by reference, so the query must outlive this object; parseReleaseSearch keeps it for
    // one call.
    const AlbumQuery& query;
    NormalizedText album;
    NormalizedText artist;
};

int releaseScore(const json::Value& release, const ReleaseCandidate& candidate, const QueryTexts& texts) {
    const AlbumQuery& query = texts.query;
    float score = kTitleWeight * textSimilarity(candidate.title, texts.album);
    score += query.artist.empty() ? kNoArtist : kArtistWeight * textSimilarity(candidate.artist, texts.artist);
    if (query.fileCount >= 1 && candidate.trackCount >= 1) {
        const float spread = query.fileCount < kSmallAlbum ? kSmallAlbumSpread : static_cast<float>(query.fileCount);
        // The points fall in a straight line with the difference: 12 files against 15 tracks give
        // 1 - 3/12 = 0.75, so 15 of 20 points, and 24 tracks or more give none.
        const float apart = std::fabs(static_cast<float>(candidate.trackCount) - static_cast<float>(query.fileCount));
        score += kTrackCountWeight * std::max(0.0F, 1.0F - apart / spread);
    } else {
        score += kNoTrackCount;
    }
    const json::Value* status = release.find("status");
    if (status != nullptr && status->type == json::Type::String && status->text == "Official") score += kOfficial;
    if (isPlainAlbum(release)) score += kPlainAlbum;
    // Scales the service's own relevance of 0 to 100 down to 10 points: 80 adds 8.
    score += static_cast<float>(intMember(release, "score", kDefaultRelevance)) * 10.0F / 100.0F;
    // The clamp holds the 0..100 range even if the service sends a relevance outside its usual
    // one. The bounds are long because lround returns long.
    return static_cast<int>(std::clamp(std::lround(score), 0L, 100L));
}

std::optional<ReleaseCandidate> candidateOf(const json::Value& release, const QueryTexts& query) {
    ReleaseCandidate candidate;
    candidate.id = release.stringOr("id", "");
    candidate.title = release.stringOr("title", "");
    // The id is later part of addresses: only a real release id is taken.
    if (!isMusicBrainzId(candidate.id) || candidate.title.empty()) return std::nullopt;
    candidate.artist = joinCredits(release.find("artist-credit"));
    candidate.date = release.stringOr("date", "");
    candidate.country = release.stringOr("country", "");
    candidate.trackCount = tagNumber(release, "track-count");
    const json::Value* media = arrayMember(release, "media");
    candidate.mediaCount = media == nullptr ? 0 : static_cast<int>(media->items.size());
    candidate.media = mediaSummary(media);
    // Must come last: releaseScore reads the title, artist and track count already filled into the
    // candidate, and takes the rest from the JSON.
    candidate.score = releaseScore(release, candidate, query);
    return candidate;
}

// The tracks of one medium on disc `disc`; the number of tracks kept.
int readMedium(const json::Value& medium, int disc, const std::string& releaseArtist, std::vector<ReleaseTrack>& tracks) {
    // Not checked for null here: the caller must have made sure that the medium has a "tracks"
    // array, as detailsOf does.
    const json::Value* list = arrayMember(medium, "tracks");
    int kept = 0;
    for (const json::Value& item : list->items) {
        ReleaseTrack track;
        track.disc = disc;
        track.number = leadingNumber(item.stringOr("number", ""));
        // The printed number can be text, as on vinyl sides; when it yields 0, the track's
        // position on the medium is used.
        if (track.number == 0) track.number = tagNumber(item, "position");
        track.title = item.stringOr("title", "");
        // A track without a title is dropped and not counted, so the result can be lower than the
        // length of the list.
        if (track.title.empty()) continue;
        track.artist = joinCredits(item.find("artist-credit"));
        if (track.artist.empty()) track.artist = releaseArtist;
        // The service gives milliseconds: 215000 becomes 215.0 seconds.
        track.duration = numberMember(item, "length") / 1000.0;
        tracks.push_back(std::move(track));
        ++kept;
    }
    return kept;
}

// The release of a lookup answer's object; nothing without id, media or tracks.
std::optional<ReleaseDetails> detailsOf(const json::Value& root, std::string_view coverArtBase) {
    if (root.members.empty()) return std::nullopt;
    ReleaseDetails details;
    details.id = root.stringOr("id", "");
    details.title = root.stringOr("title", "");
    details.artist = joinCredits(root.find("artist-credit"));
    details.year = yearOf(root.stringOr("date", ""));
    details.genre = votedGenre(root.find("genres"));
    const json::Value* media = arrayMember(root, "media");
    if (media == nullptr || media->items.empty()) return std::nullopt;
    int k = 0;
    for (const json::Value& medium : media->items) {
        // Counts skipped media too, so a medium without a position of its own still gets its place
        // in the list as disc number.
        ++k;
        const int position = tagNumber(medium, "position");
        const int disc = position > 0 ? position : k;
        if (disc > kMaxDisc || arrayMember(medium, "tracks") == nullptr) continue;
        const int kept = readMedium(medium, disc, details.artist, details.tracks);
        // Grows the list up to this disc and fills gaps with 0: kept discs 1 and 3 with 10 and 8
        // tracks give 10, 0, 8. Media may come in a different order, so the list never shrinks
        // here.
        if (details.tracksPerMedium.size() < static_cast<std::size_t>(disc)) details.tracksPerMedium.resize(static_cast<std::size_t>(disc), 0);
        details.tracksPerMedium[static_cast<std::size_t>(disc - 1)] = kept;
    }
    // This is the highest disc number kept, not the number of media read: discs 1 and 3 give 3.
    details.mediaCount = details.tracksPerMedium.size() >= 2 ? static_cast<int>(details.tracksPerMedium.size()) : 1;
    // The id goes unencoded into the cover address: only a real release id is taken.
    if (details.tracks.empty() || !isMusicBrainzId(details.id)) return std::nullopt;
    details.coverUrl = coverArtAddress(coverArtBase, details.id);
    return details;
}

}  // namespace

std::optional<std::vector<ReleaseCandidate>> parseReleaseSearch(std::string_view answer, const AlbumQuery& query) {
    const std::optional<json::Value> root = json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits);
    const json::Value* releases = root ? arrayMember(*root, "releases") : nullptr;
    // A missing array means the answer is unusable, while an empty one goes on and gives an empty
    // list. The pointer leads into root, which has to stay alive during the loop.
    if (releases == nullptr) return std::nullopt;
    std::vector<ReleaseCandidate> candidates;
    const QueryTexts texts(query);
    for (const json::Value& release : releases->items) {
        if (release.type != json::Type::Object) continue;
        if (std::optional<ReleaseCandidate> candidate = candidateOf(release, texts)) candidates.push_back(std::move(*candidate));
    }
    // A stable sort leaves releases with equal scores in the service's own order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    return candidates;
}

std::optional<std::vector<ReleaseCandidate>> searchReleases(const AlbumQuery& query, const std::atomic<bool>& cancel) {
    // An empty list instead of nothing, since no request was made that could have failed.
    if (query.album.empty()) return std::vector<ReleaseCandidate>();
    std::string text = fieldQuery("release", query.album);
    if (!query.artist.empty()) text += " AND " + fieldQuery("artist", query.artist);
    std::string body;
    // The query text is encoded as a whole, after the fields are joined, because it holds spaces
    // and other characters that may not stand in an address.
    const std::string address = serviceBase(kMusicBrainzVariable, kMusicBrainzBase) + std::string(kSearchPath) + text::urlEncode(text);
    if (!mbLoad(address, body, cancel)) return std::nullopt;
    std::optional<std::vector<ReleaseCandidate>> found = parseReleaseSearch(body, query);
    if (!found) json::logUnusableAnswer(kMusicBrainz, body);
    return found;
}

std::optional<ReleaseDetails> parseReleaseDetails(std::string_view answer, std::string_view coverArtBase) {
    const std::optional<json::Value> root = json::parseAnswer(answer, json::Type::Object, kMusicBrainzAnswerLimits);
    // An unreadable answer and a release without tracks both end as nothing here.
    // fetchReleaseDetails therefore parses the body itself, so that it can tell the two apart for
    // the log.
    if (!root) return std::nullopt;
    return detailsOf(*root, coverArtBase);
}

std::optional<ReleaseDetails> fetchReleaseDetails(const std::string& releaseId, const std::atomic<bool>& cancel) {
    // Refused before a request is made, so a bad id does not use up a turn at the service.
    if (!isMusicBrainzId(releaseId)) return std::nullopt;
    std::string body;
    const std::string address = serviceBase(kMusicBrainzVariable, kMusicBrainzBase) + std::string(kLookupPath) +
                                text::urlEncode(releaseId) + std::string(kLookupQuery);
    if (!mbLoad(address, body, cancel)) return std::nullopt;
    // A release without tracks is a well-formed answer that gives nothing; only other bodies are logged.
    const std::optional<json::Value> root = json::parseAnswer(body, json::Type::Object, kMusicBrainzAnswerLimits);
    if (!root) {
        json::logUnusableAnswer(kMusicBrainz, body);
        return std::nullopt;
    }
    return detailsOf(*root, serviceBase(kCoverArtVariable, kCoverArtBase));
}

}  // namespace velm
