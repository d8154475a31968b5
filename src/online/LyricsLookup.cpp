/*
 * Tries the sources for a track from cheapest to dearest and stops at the first one whose content
 * counts as lyrics: the local files, then an exact query to the database, then a search. Each
 * request is boiled down to an Answer, so the last step can tell "nothing exists" from "could not
 * find out" by its failure text alone. That difference decides what is stored: lyrics, a dated
 * marker, or nothing. The same JSON reading serves both routes and the public parser, and files
 * written here are read back by the same functions on a later call.
 */
#include "online/LyricsLookup.h"

#include <cmath>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "core/Json.h"
#include "core/Log.h"
#include "core/Number.h"
#include "core/ReadFile.h"
#include "core/ReplaceFile.h"
#include "core/Text.h"
#include "online/LyricsService.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// A file above its limit reads as empty, so an oversized lyrics file counts as no lyrics and the
// lookup moves on to the next source.
constexpr std::size_t kMaxLrcBytes = 512 * 1024;
constexpr std::size_t kMaxMarkerBytes = 64;
constexpr std::size_t kMaxGetBytes = 1024 * 1024;
constexpr std::size_t kMaxSearchBytes = 2 * 1024 * 1024;
constexpr double kMarkerLifetime = 7 * 24 * 3600;
constexpr double kMaxDurationDifference = 8;
// Scores are in seconds of duration difference, lower is better. A synced element without a length
// is treated as 4 s off, and missing synced text costs as much as being 5 s off.
constexpr double kNoDurationScore = 4;
constexpr double kUnsyncedPenalty = 5;
constexpr int kNotFound = 404;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kUnusableAnswer = "unbrauchbare Antwort";
// A get answer is one object of about ten values, a search answer an array of such objects (at most
// a few dozen): room for some 400 of them.
constexpr json::Limits kAnswerLimits{.maxValues = 4096};

// An instrumental track has no lines and still ends the lookup, so testing the lines alone would
// ask the database again for it on each call.
bool hasContent(const Lyrics& lyrics) { return !lyrics.lines.empty() || lyrics.instrumental; }

double unixNow() { return static_cast<double>(std::time(nullptr)); }

// The error_code overload makes a missing or inaccessible path plain "no lyrics" instead of an
// exception.
Lyrics lyricsFromFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    return parseLrc(readFile(path, kMaxLrcBytes));
}

bool freshMarker(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    double written = 0;
    // A marker that holds no number counts as written at 0, which makes its age the whole Unix
    // time, far beyond the 604800 s of its lifetime. It is therefore stale and the search runs
    // again.
    if (!parseNumber(text::trim(readFile(path, kMaxMarkerBytes)), written)) written = 0;
    // A marker dated in the future (a clock set wrong when it was written) would block for longer
    // than its lifetime: it counts as stale.
    const double age = unixNow() - written;
    return age >= 0 && age < kMarkerLifetime;
}

bool isNonEmptyString(const json::Value* value) {
    return value != nullptr && value->type == json::Type::String && !value->text.empty();
}

// An answer object's lyrics: its synced text, else its plain text, and its instrumental flag.
Lyrics lyricsOfAnswer(const json::Value& answer) {
    Lyrics lyrics;
    const json::Value* synced = answer.find("syncedLyrics");
    if (synced != nullptr && synced->type == json::Type::String) lyrics = parseLrc(synced->text);
    const json::Value* plain = answer.find("plainLyrics");
    // The plain text is used when the synced text is absent, of another type, or yields no lines.
    // The assignment replaces the whole value, so the instrumental flag has to be applied after
    // it.
    if (lyrics.lines.empty() && plain != nullptr && plain->type == json::Type::String) lyrics = parseLrc(plain->text);
    const json::Value* instrumental = answer.find("instrumental");
    // Only a true value is applied: a false one leaves a flag that parseLrc has already set from
    // the text.
    if (instrumental != nullptr && instrumental->type == json::Type::Bool && instrumental->boolean) {
        lyrics.instrumental = true;
    }
    return lyrics;
}

// The search element to take: the one closest to the known duration (more than 8 s off is no
// match), synced lyrics preferred; the earlier one on a tie. Nothing when no element qualifies.
const json::Value* pickSearchResult(const json::Value& results, double duration) {
    // Points into `results`, so the caller must finish with the element before that value goes.
    // For a known duration of 200 s, a synced element of 206 s scores 6 and an unsynced one of 200
    // s scores 0 + 5 = 5, so the unsynced one wins; a synced one of 204 s would score 4 and beat
    // both.
    const json::Value* best = nullptr;
    double bestScore = 0;
    for (const json::Value& element : results.items) {
        if (element.type != json::Type::Object) continue;
        double score = kNoDurationScore;
        // With an unknown duration each element starts at 4, so the first synced one wins, or the
        // first object when none is synced.
        if (duration > 0) {
            const json::Value* length = element.find("duration");
            if (length != nullptr && length->type == json::Type::Number && length->number > 0) {
                score = std::fabs(length->number - duration);
                // The limit itself still matches: 8.0 s off is kept, 8.1 s is skipped.
                if (score > kMaxDurationDifference) continue;
            }
        }
        if (!isNonEmptyString(element.find("syncedLyrics"))) score += kUnsyncedPenalty;
        if (best == nullptr || score < bestScore) {
            best = &element;
            bestScore = score;
        }
    }
    return best;
}

// What one request told: lyrics (possibly none), or why it gave no definite answer.
struct Answer {
    Lyrics lyrics;
    std::string failure;  // empty for a definite answer
};

std::string statusFailure(int status) { return fmt::format("HTTP-Status {}", status); }

Answer askGet(const WebEndpoint& database, const std::string& query, const std::atomic<bool>& cancel) {
    const WebDocument document =
        fetchWebDocument(database.base + "/api/get?" + query, kMaxGetBytes, database.totalSeconds, cancel);
    if (!document.error.empty()) return {{}, document.error};
    // "No such track" is a definite answer of this route; any other status (rate limit, outage) is not.
    if (document.status == kNotFound) return {};
    if (!document.ok()) return {{}, statusFailure(document.status)};
    const std::optional<json::Value> answer = json::parseAnswer(document.body, json::Type::Object, kAnswerLimits);
    // An unreadable body is a failure and not an empty result, so it cannot lead to a marker.
    if (!answer) return {{}, kUnusableAnswer};
    return {lyricsOfAnswer(*answer), {}};
}

Answer askSearch(const WebEndpoint& database, const std::string& query, double duration,
                 const std::atomic<bool>& cancel) {
    const WebDocument document =
        fetchWebDocument(database.base + "/api/search?" + query, kMaxSearchBytes, database.totalSeconds, cancel);
    if (!document.error.empty()) return {{}, document.error};
    // Unlike in askGet, a 404 is a failure here. This route says "nothing" with an array in which
    // no element qualifies, which gives empty lyrics and no failure text.
    if (!document.ok()) return {{}, statusFailure(document.status)};
    const std::optional<json::Value> results = json::parseAnswer(document.body, json::Type::Array, kAnswerLimits);
    if (!results) return {{}, kUnusableAnswer};
    const json::Value* picked = pickSearchResult(*results, duration);
    return {picked != nullptr ? lyricsOfAnswer(*picked) : Lyrics{}, {}};
}

// Unknown values are left out rather than sent empty or as 0. The duration goes out in whole
// seconds: 215.6 becomes 216.
std::string getQuery(const std::string& artist, const std::string& title, const std::string& album, double duration) {
    std::string query = "artist_name=" + text::urlEncode(artist) + "&track_name=" + text::urlEncode(title);
    if (!album.empty()) query += "&album_name=" + text::urlEncode(album);
    if (duration > 0) query += "&duration=" + std::to_string(std::lround(duration));
    return query;
}

LyricsLookup found(Lyrics lyrics, bool online) {
    return LyricsLookup{LyricsLookup::Outcome::Found, std::move(lyrics), online};
}

}  // namespace

std::string readFile(const fs::path& path, std::size_t maxBytes) {
    // The limit applies to the bytes on disk, including a byte order mark. The mark has to go
    // because it would otherwise stand in front of the first stamp or number.
    std::string data = readWholeFile(path, maxBytes).value_or(std::string());
    if (data.starts_with(kByteOrderMark)) data.erase(0, kByteOrderMark.size());
    return data;
}

Lyrics parseLrclib(std::string_view answer) {
    const std::optional<json::Value> value = json::parse(answer, kAnswerLimits);
    if (!value || value->type != json::Type::Object) return {};
    return lyricsOfAnswer(*value);
}

LyricsLookup findLyrics(const fs::path& cacheDir, const std::atomic<bool>& cancel, const std::string& artist,
                        const std::string& title, const std::string& album, double duration, const fs::path& audioPath,
                        bool online) {
    return detail::findLyricsAt(detail::lyricsDatabase(), cacheDir, cancel, artist, title, album, duration, audioPath,
                                online);
}

namespace detail {

const WebEndpoint& lyricsDatabase() {
    // Built on the first call, which the language makes safe from several threads, and alive until
    // the program ends, so the reference may be kept.
    static const WebEndpoint database{"https://lrclib.net"};
    return database;
}

LyricsLookup findLyricsAt(const WebEndpoint& database, const fs::path& cacheDir, const std::atomic<bool>& cancel,
                          const std::string& artist, const std::string& title, const std::string& album,
                          double duration, const fs::path& audioPath, bool online) {
    if (!audioPath.empty()) {
        fs::path sideCar = audioPath;
        // "song.flac" looks for "song.lrc" in the same folder. A side-car without content does not
        // end the lookup, and one with content is not copied to the cache.
        sideCar.replace_extension(".lrc");
        Lyrics lyrics = lyricsFromFile(sideCar);
        if (hasContent(lyrics)) return found(std::move(lyrics), false);
    }
    // Album and duration are not part of the name, so versions of a song under the same artist and
    // title share one cache entry.
    const std::string name = LyricsService::cacheName(artist, title);
    const fs::path cacheFile = cacheDir / (name + ".lrc");
    const fs::path marker = cacheDir / (name + ".none");
    // Read before the marker, so stored lyrics win over a marker that is still in the folder.
    Lyrics cached = lyricsFromFile(cacheFile);
    if (hasContent(cached)) return found(std::move(cached), false);
    if (freshMarker(marker) || !online) return {};

    LyricsLookup result;
    result.online = true;
    Answer answer = askGet(database, getQuery(artist, title, album, duration), cancel);
    // Tested before the answer is looked at: a cancelled request proves nothing about the track,
    // and returning here keeps it from writing lyrics or a marker.
    if (cancel) return {LyricsLookup::Outcome::Failed, {}, true};
    // Kept apart from `answer`, which the search overwrites. If the exact query gives status 503
    // and the search then answers with an empty array, the 503 text remains and no marker is
    // written. If the search finds lyrics, the text is dropped.
    std::string failure = answer.failure;
    if (!hasContent(answer.lyrics)) {
        const std::string query = "track_name=" + text::urlEncode(title) + "&artist_name=" + text::urlEncode(artist);
        answer = askSearch(database, query, duration, cancel);
        if (cancel) return {LyricsLookup::Outcome::Failed, {}, true};
        if (!answer.failure.empty()) failure = answer.failure;
    }

    // Not read afterwards: a cache folder that cannot be created does not turn found lyrics into a
    // failure.
    std::error_code error;
    if (hasContent(answer.lyrics)) {
        fs::create_directories(cacheDir, error);
        // Writing and logging must come before the move into the result, which leaves
        // `answer.lyrics` without its content.
        replaceFile(cacheFile, toLrc(answer.lyrics));
        log::info("Songtext gefunden ({})", answer.lyrics.synced ? "getaktet" : "ohne Zeiten");
        result.outcome = LyricsLookup::Outcome::Found;
        result.lyrics = std::move(answer.lyrics);
        return result;
    }
    // Only definite answers to every request made may mark the track; an outage must not.
    if (!failure.empty()) {
        log::warn("Songtext: {}", failure);
        result.outcome = LyricsLookup::Outcome::Failed;
        return result;
    }
    fs::create_directories(cacheDir, error);
    // The cast to a whole number matters for the text: to_string of the double would append six
    // decimals.
    replaceFile(marker, std::to_string(static_cast<long long>(unixNow())));
    return result;
}

}  // namespace detail
}  // namespace velm
