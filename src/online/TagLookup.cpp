/*
 * Proposes tags for one song from MusicBrainz recordings and iTunes songs, ranked by how well they
 * fit the query. lookupTagsAt asks MusicBrainz first and iTunes second; readList turns each answer
 * into candidates, which recordingCandidate or songCandidate fills and scoreAgainst rates.
 * MusicBrainz proposals then borrow genre and artwork from matching songs, before both lists are
 * joined, sorted and cut. For a chosen candidate, fetchCandidateCover loads the picture and
 * fillMissing completes existing tags.
 */
#include "online/TagLookup.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "core/Http.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"
#include "online/CoverSearch.h"
#include "online/MusicBrainz.h"
#include "online/TextSimilarity.h"
#include "render/Image.h"

namespace velm {
namespace {

constexpr std::string_view kRecordingPath = "/ws/2/recording?fmt=json&limit=10&query=";
constexpr std::string_view kItunesPath = "/search?media=music&entity=song&limit=10&term=";
constexpr std::size_t kMaxItunesBytes = 1024 * 1024;
constexpr std::size_t kMaxCoverBytes = 8 * 1024 * 1024;
constexpr std::size_t kMinCoverBytes = 101;
constexpr std::size_t kMaxCandidates = 12;
constexpr int kDefaultMusicBrainzScore = 50;
// Takes the place of a relevance for iTunes songs, and adds 70 * 0.15 = 10.5 points to each of
// them.
constexpr int kItunesScore = 70;
constexpr float kMergeTitle = 0.8F;
constexpr float kMergeArtist = 0.6F;

// Release choice: what makes a release of a recording the one whose album and cover are proposed.
constexpr int kOfficialBonus = 40;
constexpr int kAlbumBonus = 30;
constexpr int kSingleBonus = 10;
constexpr int kSecondaryPenalty = 35;
constexpr float kAlbumTitleWeight = 40.0F;
// In years: a release from the year of the first release gets 5 points, one from two years later
// 3, and one from five or more years later none.
constexpr int kDateWindow = 5;
// Far below what releaseScore gives, whose one deduction is 35, so the first release looked at
// always becomes the best so far.
constexpr int kNoRelease = -1000;

// The query's texts normalised once for all the hits of an answer.
struct QueryTexts {
    explicit QueryTexts(const LookupQuery& asked) : query(asked), title(asked.title), artist(asked.artist), album(asked.album) {}
    // A reference, not a copy: the query has to live as long as this object.
    const LookupQuery& query;
    NormalizedText title;
    NormalizedText artist;
    NormalizedText album;
};

int scoreAgainst(const TrackTags& proposal, const QueryTexts& texts, double proposalDuration, int sourceScore) {
    const LookupQuery& query = texts.query;
    // Title, artist and duration weigh 0.55, 0.3 and 0.15, which makes 1.0 for a full match; the
    // album only shifts this slightly.
    float fit = 0.55F * textSimilarity(proposal.title, texts.title);
    // Without an artist in the query, each proposal gets the same 0.2 of the possible 0.3.
    fit += query.artist.empty() ? 0.2F : 0.3F * textSimilarity(proposal.artist, texts.artist);
    if (proposalDuration > 0 && query.duration > 0) {
        const double apart = std::fabs(query.duration - proposalDuration);
        // For a query of 200 s, a proposal of 202 s adds 0.15 and one of 207 s adds 0.07, while
        // 215 s costs 0.10, as it is probably another version of the song.
        fit += apart < 3 ? 0.15F : apart < 10 ? 0.07F : -0.10F;
    } else {
        // An unknown duration on either side counts a little, less than a near match but more than
        // a clear mismatch.
        fit += 0.05F;
    }
    if (!query.album.empty() && !proposal.album.empty()) {
        // Centred on one half, so the album can add or take 0.025 at most: enough to order near
        // equals, too little to outweigh title or artist.
        fit += (textSimilarity(proposal.album, texts.album) - 0.5F) * 0.05F;
    }
    // The fit makes up 85 points and the source's score 15. A full match with the album and a
    // source score of 100 comes to 87.125 + 15 = 102.125, which the clamp below brings back to
    // 100.
    const float score = (fit * 0.85F + static_cast<float>(sourceScore) * 0.15F / 100.0F) * 100.0F;
    return static_cast<int>(std::clamp(std::lround(score), 0L, 100L));
}

// The result has no fixed range and can be negative; it serves to compare the releases of one
// recording and never reaches the candidate's score.
int releaseScore(const json::Value& release, const QueryTexts& query, std::string_view firstReleaseDate) {
    int score = 0;
    if (release.stringOr("status", "") == "Official") score += kOfficialBonus;
    if (const json::Value* group = release.find("release-group")) {
        const std::string_view type = group->stringOr("primary-type", "");
        if (type == "Album") score += kAlbumBonus;
        if (type == "Single" || type == "EP") score += kSingleBonus;
        if (const json::Value* secondary = arrayMember(*group, "secondary-types"); secondary != nullptr && !secondary->items.empty()) {
            // Outweighs the album bonus: an official compilation album gets 40 + 30 - 35 = 35 and
            // loses to an official single with 40 + 10 = 50.
            score -= kSecondaryPenalty;
        }
    }
    if (!query.query.album.empty()) {
        // An album named in the query can bring up to 40 points, as much as official status, so
        // the user's own edition can win over the usual choice.
        score += static_cast<int>(kAlbumTitleWeight * textSimilarity(release.stringOr("title", ""), query.album));
    }
    const std::string_view date = release.stringOr("date", "");
    if (!date.empty()) {
        // A release dated before the first release date counts as 0 years later and gets the full
        // bonus.
        const int later = std::max(0, leadingNumber(date) - leadingNumber(firstReleaseDate));
        if (later <= kDateWindow) score += kDateWindow - later;
    }
    return score;
}

// The release whose album, numbers and cover a recording's proposal takes; the first of equals.
const json::Value* chosenRelease(const json::Value& recording, const QueryTexts& query, std::string_view firstReleaseDate) {
    const json::Value* releases = arrayMember(recording, "releases");
    if (releases == nullptr) return nullptr;
    const json::Value* best = nullptr;
    int bestScore = kNoRelease;
    for (const json::Value& release : releases->items) {
        const int score = releaseScore(release, query, firstReleaseDate);
        if (score > bestScore) {
            best = &release;
            bestScore = score;
        }
    }
    // Points into the parsed answer and is valid only as long as that is; null when the recording
    // lists no releases.
    return best;
}

void takeRelease(const json::Value& release, std::string_view coverArtBase, std::string& firstReleaseDate, TagCandidate& candidate) {
    TrackTags& tags = candidate.tags;
    tags.album = release.stringOr("title", "");
    tags.albumArtist = joinCredits(release.find("artist-credit"));
    // Relies on the track artist, so the caller has to fill tags.artist before this call.
    if (tags.albumArtist.empty()) tags.albumArtist = tags.artist;
    if (const json::Value* media = arrayMember(release, "media"); media != nullptr && !media->items.empty()) {
        // Disc, total and track number come from the first medium and its first track; further
        // ones are ignored. The array is called "track" here, unlike the "tracks" of a release
        // lookup.
        const json::Value& medium = media->items.front();
        tags.disc = tagNumber(medium, "position");
        tags.trackTotal = tagNumber(medium, "track-count");
        if (const json::Value* tracks = arrayMember(medium, "track"); tracks != nullptr && !tracks->items.empty()) {
            tags.track = leadingNumber(tracks->items.front().stringOr("number", ""));
        }
    }
    // The id goes into an address unencoded: anything but a real id gives no cover address.
    const std::string_view id = release.stringOr("id", "");
    if (isMusicBrainzId(id)) candidate.coverUrl = coverArtAddress(coverArtBase, id);
    if (firstReleaseDate.empty()) firstReleaseDate = std::string(release.stringOr("date", ""));
}

std::optional<TagCandidate> recordingCandidate(const json::Value& recording, const QueryTexts& query, std::string_view coverArtBase) {
    TagCandidate candidate;
    candidate.source = std::string(kMusicBrainz);
    TrackTags& tags = candidate.tags;
    tags.title = recording.stringOr("title", "");
    // A recording without a title is no use as a proposal and is dropped.
    if (tags.title.empty()) return std::nullopt;
    tags.artist = joinCredits(recording.find("artist-credit"));
    tags.duration = numberMember(recording, "length") / 1000.0;
    std::string firstReleaseDate(recording.stringOr("first-release-date", ""));
    if (const json::Value* release = chosenRelease(recording, query, firstReleaseDate)) {
        takeRelease(*release, coverArtBase, firstReleaseDate, candidate);
    }
    // Read after takeRelease, which puts the chosen release's date into firstReleaseDate when the
    // recording has none. Taken earlier, the year would stay empty in that case.
    tags.year = yearOf(firstReleaseDate);
    tags.genre = votedGenre(recording.find("tags"));
    const int relevance = intMember(recording, "score", kDefaultMusicBrainzScore);
    // Scored once the album is known, because the album is part of the fit.
    candidate.score = scoreAgainst(tags, query, tags.duration, relevance);
    return candidate;
}

std::optional<TagCandidate> songCandidate(const json::Value& song, const QueryTexts& query) {
    const json::Value* wrapper = song.find("wrapperType");
    // An entry without a wrapper type is accepted; one that names something other than a track,
    // such as a collection, is not a song.
    if (wrapper != nullptr && wrapper->type == json::Type::String && wrapper->text != "track") return std::nullopt;
    TagCandidate candidate;
    candidate.source = std::string(kItunes);
    TrackTags& tags = candidate.tags;
    tags.title = song.stringOr("trackName", "");
    if (tags.title.empty()) return std::nullopt;
    tags.artist = song.stringOr("artistName", "");
    tags.album = song.stringOr("collectionName", "");
    // The album artist is given only where it is named separately; otherwise the track artist
    // stands in.
    tags.albumArtist = song.stringOr("collectionArtistName", tags.artist);
    tags.genre = song.stringOr("primaryGenreName", "");
    tags.year = yearOf(song.stringOr("releaseDate", ""));
    tags.track = tagNumber(song, "trackNumber");
    tags.trackTotal = tagNumber(song, "trackCount");
    tags.disc = tagNumber(song, "discNumber");
    tags.discTotal = tagNumber(song, "discCount");
    tags.duration = numberMember(song, "trackTimeMillis") / 1000.0;
    candidate.coverUrl = detail::enlargedArtwork(std::string(song.stringOr("artworkUrl100", "")));
    candidate.score = scoreAgainst(tags, query, tags.duration, kItunesScore);
    return candidate;
}

// The objects of the answer's array member, each read by `read`; nothing when the answer is no
// object with that array.
template <typename Read>
std::optional<std::vector<TagCandidate>> readList(std::string_view answer, const json::Limits& limits,
                                                  std::string_view key, Read read) {
    const std::optional<json::Value> root = json::parseAnswer(answer, json::Type::Object, limits);
    const json::Value* list = root ? arrayMember(*root, key) : nullptr;
    if (list == nullptr) return std::nullopt;
    std::vector<TagCandidate> candidates;
    for (const json::Value& item : list->items) {
        // Entries that are no objects, or that the reader refuses, are left out without failing
        // the answer. If none remain, the result is an empty list, not nothing.
        if (item.type != json::Type::Object) continue;
        if (std::optional<TagCandidate> candidate = read(item)) candidates.push_back(std::move(*candidate));
    }
    return candidates;
}

// A MusicBrainz proposal borrows the genre and the artwork of the first iTunes hit for the same song.
void borrowFromItunes(std::vector<TagCandidate>& musicBrainz, const std::vector<TagCandidate>& itunes) {
    for (TagCandidate& proposal : musicBrainz) {
        // Takes the first hit that passes both limits, not the closest one. The hits are still in
        // the service's order here, as sorting comes later.
        const auto same = std::find_if(itunes.begin(), itunes.end(), [&proposal](const TagCandidate& hit) {
            return textSimilarity(hit.tags.title, proposal.tags.title) >= kMergeTitle &&
                   textSimilarity(hit.tags.artist, proposal.tags.artist) >= kMergeArtist;
        });
        if (same == itunes.end()) continue;
        if (proposal.tags.genre.empty()) proposal.tags.genre = same->tags.genre;
        // The artwork goes into the fallback and leaves coverUrl alone, so the release's own cover
        // is still tried first.
        if (proposal.fallbackCoverUrl.empty()) proposal.fallbackCoverUrl = same->coverUrl;
    }
}

std::string recordingQueryText(const LookupQuery& query) {
    // Album and duration are not sent to the service; they only affect the score, so a wrong album
    // tag cannot hide the right recording.
    std::string text = fieldQuery("recording", query.title);
    if (!query.artist.empty()) text += " AND " + fieldQuery("artist", query.artist);
    return text;
}

// Cover bytes count only when they decode as a picture: a 404 page or a placeholder served with
// status 200 must not become every file's front cover.
bool isPicture(const std::string& body) {
    // Bodies too short to be a real picture are refused before the decoder is called.
    if (body.size() < kMinCoverBytes) return false;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    return decodesAsPicture(bytes);
}

}  // namespace

std::optional<std::vector<TagCandidate>> lookupTags(const LookupQuery& query, const std::atomic<bool>& cancel) {
    return detail::lookupTagsAt(detail::tagServices(), query, cancel);
}

bool offersCover(const TagCandidate& candidate) {
    // Says that there is an address to try, not that a picture is there: the Cover Art Archive has
    // no cover for many releases.
    return !candidate.coverUrl.empty() || !candidate.fallbackCoverUrl.empty();
}

std::vector<std::uint8_t> fetchCandidateCover(const TagCandidate& candidate, const std::atomic<bool>& cancel) {
    // Tries the candidate's own cover first and the borrowed one second. Each failure moves on to
    // the next address, and an empty result means that neither gave a picture.
    for (const std::string* address : {&candidate.coverUrl, &candidate.fallbackCoverUrl}) {
        if (address->empty() || cancel.load() || !isWebAddress(*address)) continue;
        std::string body;
        // An empty text from fetch stands for success. The flag is checked again so that a cover
        // is not used after a cancel during the download.
        if (!http::fetch(*address, body, kMaxCoverBytes, cancel).empty() || cancel.load()) continue;
        if (isPicture(body)) return std::vector<std::uint8_t>(body.begin(), body.end());
    }
    return {};
}

TrackTags fillMissing(const TrackTags& current, const TrackTags& proposed) {
    // Starts from the current tags, so a value already there always wins. The choice is made field
    // by field: an existing album can end up beside a proposed year.
    TrackTags filled = current;
    for (auto field : {&TrackTags::title, &TrackTags::artist, &TrackTags::album, &TrackTags::albumArtist, &TrackTags::year,
                       &TrackTags::genre}) {
        if ((filled.*field).empty()) filled.*field = proposed.*field;
    }
    // For numbers, 0 means missing. A field must be named in one of these two lists to be filled;
    // the duration is in neither and stays as it was.
    for (auto field : {&TrackTags::track, &TrackTags::trackTotal, &TrackTags::disc, &TrackTags::discTotal}) {
        if (filled.*field == 0) filled.*field = proposed.*field;
    }
    return filled;
}

int scoreCandidate(const TrackTags& proposal, const LookupQuery& query, double proposalDuration, int sourceScore) {
    // Normalises the query for this one call; the temporary lives until scoreAgainst returns. The
    // list readers build it once per answer instead.
    return scoreAgainst(proposal, QueryTexts(query), proposalDuration, sourceScore);
}

namespace detail {

const TagServices& tagServices() {
    // The same iTunes Search API, behind the same gate, as the radio cover search.
    static const TagServices services{coverSearchService(), kCoverArtBase};
    return services;
}

std::optional<std::vector<TagCandidate>> readRecordings(std::string_view answer, const LookupQuery& query, std::string_view coverArtBase) {
    const QueryTexts texts(query);
    // The lambda captures the texts by reference, which is fine because readList calls it before
    // returning and does not keep it.
    return readList(answer, kMusicBrainzAnswerLimits, "recordings", [&](const json::Value& recording) { return recordingCandidate(recording, texts, coverArtBase); });
}

std::optional<std::vector<TagCandidate>> readItunesSongs(std::string_view answer, const LookupQuery& query) {
    const QueryTexts texts(query);
    return readList(answer, kItunesAnswerLimits, "results", [&](const json::Value& song) { return songCandidate(song, texts); });
}

std::optional<std::vector<TagCandidate>> lookupTagsAt(const TagServices& services, const LookupQuery& query,
                                                      const std::atomic<bool>& cancel) {
    // Without a title there is nothing to search for, and that is an empty result, not a failure.
    if (query.title.empty()) return std::vector<TagCandidate>();
    std::optional<std::vector<TagCandidate>> proposals;
    std::string body;
    const std::string recordingAddress =
        serviceBase(kMusicBrainzVariable, kMusicBrainzBase) + std::string(kRecordingPath) + text::urlEncode(recordingQueryText(query));
    // A failed request does not end the lookup: proposals stays unset and iTunes is still asked.
    if (mbLoad(recordingAddress, body, cancel)) {
        proposals = readRecordings(body, query, services.coverArtBase);
        if (!proposals) json::logUnusableAnswer(kMusicBrainz, body);
    }
    // A cancelled lookup returns an empty list, even if recordings were already found, and so is
    // not taken for a failure of the service.
    if (cancel.load()) return std::vector<TagCandidate>();

    // iTunes takes plain search words without field names, so artist and title are simply joined.
    const std::string term = query.artist.empty() ? query.title : query.artist + " " + query.title;
    const WebDocument songs = fetchFromService(services.itunes, services.itunes.base + std::string(kItunesPath) + text::urlEncode(term),
                                               kMaxItunesBytes, cancel);
    std::optional<std::vector<TagCandidate>> itunes;
    if (songs.ok()) {
        itunes = readItunesSongs(songs.body, query);
        if (!itunes) json::logUnusableAnswer(kItunes, songs.body);
    } else if (!cancel.load()) {
        // A cancelled request is not reported, since it says nothing about the service. Without an
        // error text, the HTTP status is logged.
        log::warn("iTunes nicht erreichbar: {}", songs.error.empty() ? fmt::format("HTTP-Status {}", songs.status) : songs.error);
    }
    // Without a hit, a service that failed may have had one: that is no "nothing found".
    const bool failed = !proposals || !itunes;
    std::vector<TagCandidate> merged = proposals.value_or(std::vector<TagCandidate>());
    std::vector<TagCandidate> songHits = itunes.value_or(std::vector<TagCandidate>());
    // Has to run before the songs are moved into the merged list, as it reads their titles, genres
    // and artwork.
    borrowFromItunes(merged, songHits);
    merged.insert(merged.end(), std::make_move_iterator(songHits.begin()), std::make_move_iterator(songHits.end()));
    // Hits from one service are enough to hide the failure of the other. If both answered and
    // neither had a hit, the empty list is returned.
    if (merged.empty() && failed) return std::nullopt;
    // MusicBrainz proposals were put in first, so the stable sort keeps them ahead of iTunes songs
    // with the same score.
    std::stable_sort(merged.begin(), merged.end(), [](const TagCandidate& a, const TagCandidate& b) { return a.score > b.score; });
    // Cut after sorting, so the lowest scores go: with 10 hits from each service, 8 of the 20 are
    // dropped.
    if (merged.size() > kMaxCandidates) merged.resize(kMaxCandidates);
    return merged;
}

}  // namespace detail
}  // namespace velm
