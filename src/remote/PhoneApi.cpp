// The phone API: RemoteControl::handle and the JSON documents it serves.
#include "remote/PhoneApi.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/Text.h"
#include "library/CoverImage.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "remote/LibrarySearch.h"
#include "remote/RemoteControl.h"
#include "remote/WebApp.h"

namespace velm {
namespace remote {

// Appends text as a quoted JSON string. Bytes from 0x80 up pass unchanged, as they are valid UTF-8
// by then.
void appendJson(std::string& out, std::string_view text) {
    // One text that is no UTF-8 (a tag, a station's or another player's title of unknown encoding)
    // would make the whole document invalid for every phone: it is read as Latin-1 like such texts
    // everywhere else.
    std::string converted;
    // text becomes a view of converted, which is therefore declared outside the condition and
    // lives to the end of the function. The name before "::" is the namespace, since that lookup
    // ignores the parameter.
    if (!text::isValidUtf8(text)) text = converted = text::latin1ToUtf8(text);
    out.push_back('"');
    for (const char ch : text) {
        switch (ch) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(ch));
                else out.push_back(ch);
        }
    }
    out.push_back('"');
}

// Returns the bytes as they are and converts nothing, so callers have to pass only paths that
// offeredToPhones accepted.
std::string utf8(const std::filesystem::path& path) { return path.native(); }

// A path in another encoding would be rewritten by appendJson, and the id a phone sends back would
// then no longer name the file.
bool offeredToPhones(const std::filesystem::path& path) { return text::isValidUtf8(path.native()); }

// A 32-bit FNV-1a hash as eight hex digits: xor the byte, then multiply, with unsigned
// wrap-around. Phones get this tag in the state document in place of the wisher's id; different
// ids can share a tag.
std::string guestTag(std::string_view guestId) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const char ch : guestId) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x01000193u;
    }
    return fmt::format("{:08x}", hash);
}

// 8 to 32 ASCII letters and digits. The extra test for below 0x80 keeps out letters that isalnum
// may accept in some locales.
bool validGuestId(std::string_view id) {
    return id.size() >= 8 && id.size() <= 32 &&
           std::all_of(id.begin(), id.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0 && static_cast<unsigned char>(ch) < 0x80; });
}

}  // namespace remote

namespace {

using Request = net::HttpServer::Request;
using Response = net::HttpServer::Response;
using remote::appendJson;

constexpr std::string_view kRefusedText =
    "Velmoria: Bitte den QR-Code in Velmoria scannen. / Please scan the QR code in Velmoria.";
constexpr std::size_t kSearchLimit = 60;
constexpr std::size_t kTrackListLimit = 200;
constexpr std::size_t kArtistLimit = 60;
constexpr std::size_t kAlbumLimit = 40;
constexpr std::size_t kArtistAlbumLimit = 100;
constexpr double kLongestDuration = 1e12;  // seconds; far beyond any track, far below the integer's range

Response answer(int status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A missing key and an empty value both give "", so callers that must tell them apart ask
// query.contains first.
std::string queryValue(const Request& request, const std::string& key) {
    const auto found = request.query.find(key);
    return found != request.query.end() ? found->second : std::string();
}

bool tokenMatches(const Request& request, const std::string& expected) {
    const auto found = request.query.find("k");
    // The lengths have to agree before the comparison, which reads expected.size() bytes from both
    // sides. An empty expected token refuses everybody; otherwise "k=" would match as long as no
    // token is set.
    if (found == request.query.end() || found->second.size() != expected.size() || expected.empty()) return false;
    // Takes the same time wherever the first difference lies, unlike ==.
    return sodium_memcmp(found->second.data(), expected.data(), expected.size()) == 0;
}

void appendKey(std::string& out, std::string_view key) {
    // The last character tells whether a comma is due: only a freshly opened object or array ends
    // in a bracket, since a finished string ends in a quote. out must not be empty.
    if (out.back() != '{' && out.back() != '[') out.push_back(',');
    appendJson(out, key);
    out.push_back(':');
}

void appendString(std::string& out, std::string_view key, std::string_view value) {
    appendKey(out, key);
    appendJson(out, value);
}

void appendBool(std::string& out, std::string_view key, bool value) {
    appendKey(out, key);
    out += value ? "true" : "false";
}

// Numbers with three decimals; a value that is not finite is written as the fallback, so one bad
// number never breaks the document for every phone.
void appendNumber(std::string& out, std::string_view key, double value, double fallback) {
    appendKey(out, key);
    // fmt ignores the locale here, so the decimal separator stays a point as JSON demands. A
    // position of nan with fallback -1 is written as -1.000.
    out += fmt::format("{:.3f}", std::isfinite(value) ? value : fallback);
}

// Index of path in the path-sorted snapshot, or nothing.
const LibraryTrack* findTrack(const std::vector<LibraryTrack>& tracks, const std::filesystem::path& path) {
    // The binary search needs the tracks sorted by the same path comparison. The result points
    // into the snapshot, so the caller must hold on to that while using the track.
    const auto found = std::lower_bound(tracks.begin(), tracks.end(), path,
                                        [](const LibraryTrack& track, const std::filesystem::path& key) { return track.path < key; });
    return found != tracks.end() && found->path == path ? &*found : nullptr;
}

const std::vector<LibraryTrack>& tracksOf(const Library::Snapshot& snapshot) {
    // Stands in for a null snapshot, so callers can search and loop without a check. It is static
    // because a reference to it is returned.
    static const std::vector<LibraryTrack> none;
    return snapshot ? *snapshot : none;
}

Response imageAnswer(std::vector<std::uint8_t> bytes, std::string_view cacheControl) {
    if (bytes.empty()) return answer(404, "{}");
    Response response;
    // The type is read from the first bytes, not from a file name: 0x89 0x50 opens a PNG, and
    // anything else is announced as JPEG. The size test comes first so that short data is not read
    // past its end.
    response.contentType = bytes.size() >= 5 && bytes[0] == 0x89 && bytes[1] == 0x50 ? "image/png" : "image/jpeg";
    response.body.assign(bytes.begin(), bytes.end());
    response.headers.emplace_back("Cache-Control", cacheControl);
    return response;
}

// atof's reading: the longest leading number after blanks, 0 when there is none. Not finite (nan,
// inf, out of range) yields nothing.
std::optional<double> readValue(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    // from_chars rejects a leading plus that atof accepts, so one is dropped. It stays in "+-5",
    // which then fails and reads as 0, where dropping it would give -5.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1e999" is refused here, while text without a number, such as "abc", gives 0 on the next
    // line and "12abc" gives 12.
    if (error == std::errc::result_out_of_range) return std::nullopt;
    if (error != std::errc{}) return 0.0;
    // from_chars also parses "nan" and "inf" successfully, so success alone does not prove a
    // usable number.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

int actionType(std::string_view action) {
    static constexpr std::pair<std::string_view, int> kActions[] = {
        {"play", RemoteCommand::Play},         {"next", RemoteCommand::Next},
        {"prev", RemoteCommand::Prev},         {"vol", RemoteCommand::Volume},
        {"modenext", RemoteCommand::ModeNext}, {"modeprev", RemoteCommand::ModePrev},
        {"seek", RemoteCommand::Seek},         {"live", RemoteCommand::Live},
        {"enqueue", RemoteCommand::Enqueue},   {"playnext", RemoteCommand::PlayNext},
    };
    for (const auto& [name, type] : kActions)
        if (name == action) return type;
    // No command type: command() treats a negative value as an unknown action and answers 400.
    return -1;
}

}  // namespace

// Checks the token before anything else, then routes by path. The token and the party flag are
// copied under one lock, which is released again because the functions called below lock the mutex
// themselves.
Response RemoteControl::handle(const Request& request) {
    bool partyMode = false;
    std::string expected;
    {
        std::lock_guard lock(mutex);
        expected = token;
        partyMode = party;
    }
    if (!tokenMatches(request, expected)) {
        Response refused = answer(403, std::string(kRefusedText));
        refused.contentType = "text/plain; charset=utf-8";
        return refused;
    }
    // Comes after the token check, so a refused request is not noted as a client.
    noteClient(request.remote);

    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") {
        Response page;
        page.contentType = "text/html; charset=utf-8";
        page.body = remote::phonePage();
        page.headers.emplace_back("Content-Security-Policy", remote::phonePagePolicy());
        page.headers.emplace_back("Referrer-Policy", "no-referrer");
        // No other site may frame the controls and trick a guest into pressing them; this header
        // for browsers that do not know frame-ancestors.
        page.headers.emplace_back("X-Frame-Options", "DENY");
        return page;
    }
    if (path == "/api/state") return answer(200, stateJson());
    if (path == "/api/cover") {
        std::vector<std::uint8_t> bytes;
        std::filesystem::path file;
        {
            // Only copies under the lock; the file is read after it is released, so a slow disk
            // does not hold up other requests. Image bytes in the state take precedence over the
            // path.
            std::lock_guard lock(mutex);
            bytes = state.cover;
            file = state.coverPath;
        }
        if (bytes.empty() && !file.empty()) bytes = readCoverImage(file);
        return imageAnswer(std::move(bytes), "max-age=3600");
    }
    if (path == "/api/art") {
        const std::filesystem::path file(queryValue(request, "f"));
        const Library::Snapshot snapshot = library != nullptr ? library->snapshot() : nullptr;
        // The requested path is only a key for the search: a file is read here only if the
        // snapshot lists it, and then by the track's own path.
        const LibraryTrack* track = findTrack(tracksOf(snapshot), file);
        if (track == nullptr || !remote::offeredToPhones(file)) return answer(404, "{}");
        return imageAnswer(readCoverImage(track->path), "max-age=86400");
    }
    if (path == "/api/search" || path == "/api/artists" || path == "/api/albums") {
        // The library lists exist only in party mode. The refusal still carries an empty array,
        // the form these addresses answer with on success.
        if (!partyMode) return answer(403, "[]");
        if (path == "/api/artists") return answer(200, artistsJson());
        if (path == "/api/albums") return answer(200, albumsJson(queryValue(request, "artist")));
        return answer(200, searchJson(queryValue(request, "q"), queryValue(request, "artist"), queryValue(request, "album")));
    }
    // A command sent with any method but POST falls through to the 404.
    if (path == "/api/cmd" && request.method == "POST") return command(request, partyMode);
    return answer(404, "{}");
}

// Turns one request into a queued RemoteCommand. Value, permissions and wish details are checked
// first with short locks; the last part holds the lock from the duplicate test to the push.
// Success and a repeated wish both answer 204.
Response RemoteControl::command(const Request& request, bool partyMode) {
    const std::string action = queryValue(request, "a");
    // Without "v" the value is 0, and only a "v" that readValue refuses leaves the optional empty.
    const auto value = request.query.contains("v") ? readValue(queryValue(request, "v")) : std::optional<double>(0.0);
    if (!value) return answer(400, "{}");  // a volume of nan would reach the engine and every phone

    const int type = actionType(action);
    if (partyMode) {
        std::lock_guard lock(mutex);
        // Seeking and going live count as skipping, because they too change what everybody hears.
        // These guest switches apply only in party mode; stateJson reports the same rules as
        // "skip", "volCtl" and "visCtl".
        const bool skipOff = !guestSkip && (type == RemoteCommand::Next || type == RemoteCommand::Prev ||
                                            type == RemoteCommand::Seek || type == RemoteCommand::Live);
        const bool volumeOff = !guestVolume && type == RemoteCommand::Volume;
        const bool modeOff = !guestMode && (type == RemoteCommand::ModeNext || type == RemoteCommand::ModePrev);
        if (skipOff || volumeOff || modeOff) return answer(403, "{}");
    }
    const bool wish = type == RemoteCommand::Enqueue || type == RemoteCommand::PlayNext;
    // Wishes need party mode and a track. An unknown action passes the permission tests above, as
    // -1 matches none of them, and is refused here.
    if (type < 0 || (wish && (!partyMode || !request.query.contains("f")))) return answer(400, "{}");

    RemoteCommand cmd;
    cmd.type = type;
    cmd.value = *value;
    if (wish) {
        cmd.path = std::filesystem::path(queryValue(request, "f"));
        bool onlyKaraoke = false;
        {
            std::lock_guard lock(mutex);
            onlyKaraoke = karaokeOnly;
        }
        // The karaoke index's lock is never taken under the hub's.
        if (onlyKaraoke && (karaoke == nullptr || !karaoke->has(cmd.path))) return answer(403, "");
        const std::string guest = queryValue(request, "g");
        // A malformed id such as "abc", which is too short, falls back to the sender's address, so
        // the wish limit below still has something to count by.
        cmd.wisherId = remote::validGuestId(guest) ? guest : request.remote;
        if (request.query.contains("n")) cmd.wisherName = cleanName(queryValue(request, "n"));
    }

    // Held to the end, so that checking and queueing are one step: two phones wishing the same
    // track at once cannot both pass the test. findWish and alreadyQueued are called with the
    // mutex held.
    std::lock_guard lock(mutex);
    // A track that is wished or waits in the queue already is not queued again, and the repeat counts
    // against nobody: a loop of repeats would otherwise fill the queue with copies.
    if (wish && (findWish(cmd.path) != nullptr || alreadyQueued(cmd.path))) return answer(204, "");
    // A full queue is refused before a wish is recorded: a wish that never plays must not block the guest.
    if (commands.size() >= kMaxCommands) return answer(503, "{}");
    if (wish) {
        // Counts this guest's recorded wishes except the one now playing. With a limit of 3, three
        // waiting wishes refuse a fourth even if another of the guest's wishes is playing.
        const auto waiting = std::count_if(wishes.begin(), wishes.end(), [&](const Wish& w) {
            return w.wisherId == cmd.wisherId && w.path != state.current;
        });
        // A limit of 0 or less means unlimited. The doubled braces are fmt's escapes, so a limit
        // of 3 answers {"error":"limit","max":3}.
        if (wishLimit > 0 && waiting >= wishLimit)
            return answer(429, fmt::format(R"({{"error":"limit","max":{}}})", wishLimit));
        // With a full list the track is still queued, only without a recorded wisher. The path and
        // names are copied here, which has to happen before cmd is moved into the queue.
        if (wishes.size() < kMaxWishes) wishes.push_back({cmd.path, cmd.wisherId, cmd.wisherName, clock()});
    }
    commands.push_back(std::move(cmd));
    return answer(204, "");
}

bool RemoteControl::alreadyQueued(const std::filesystem::path& path) const {
    // The playing track heads `upcoming`; wishing it again to hear it once more is allowed once.
    auto waiting = state.upcoming.begin();
    // With upcoming A, B and A playing, only B is searched, so A may be wished again. Once
    // upcoming reads A, B, A the second A is found and a further wish counts as a repeat.
    if (waiting != state.upcoming.end() && !state.current.empty() && *waiting == state.current) ++waiting;
    if (std::find(waiting, state.upcoming.end(), path) != state.upcoming.end()) return true;
    // Not published yet: a wish taken since the last frame, when the wish list was full.
    return std::any_of(commands.begin(), commands.end(), [&path](const RemoteCommand& queued) {
        // The type is tested too, because only these two commands are given a path to add to the
        // queue.
        return (queued.type == RemoteCommand::Enqueue || queued.type == RemoteCommand::PlayNext) && queued.path == path;
    });
}

// Holds the lock for the whole document, so title, queue, wishers and permissions all belong to
// the same moment.
std::string RemoteControl::stateJson() const {
    std::lock_guard lock(mutex);
    std::string out = "{";
    appendString(out, "title", state.title);
    appendString(out, "artist", state.artist);
    appendString(out, "album", state.album);
    appendString(out, "app", state.app);
    appendString(out, "mode", state.mode);
    appendString(out, "lyric", state.lyric);
    appendString(out, "coverKey", state.coverKey);
    appendBool(out, "playing", state.playing);
    appendBool(out, "radio", state.radio);
    appendBool(out, "party", party);
    appendBool(out, "karaoke", party && karaokeOnly);
    // Outside party mode the guest switches have no effect, so the three controls are reported as
    // available.
    appendBool(out, "skip", !party || guestSkip);
    appendBool(out, "volCtl", !party || guestVolume);
    appendBool(out, "visCtl", !party || guestMode);
    appendBool(out, "german", state.german);
    appendNumber(out, "position", state.position, -1);
    appendNumber(out, "duration", state.duration, 0);
    appendNumber(out, "radioDelay", state.radioDelay, 0);
    appendNumber(out, "volume", state.volume, 0.8);
    // Writes into whichever object is open at the end of out: the document itself for the playing
    // track, the queue entry for the others. Outside party mode, or for a track nobody wished, it
    // adds nothing.
    auto appendWisher = [&](const std::filesystem::path& path) {
        if (!party) return;
        if (const Wish* wish = findWish(path)) {
            appendString(out, "by", wish->name);
            appendString(out, "w", remote::guestTag(wish->wisherId));
        }
    };
    if (party) {
        appendKey(out, "limit");
        out += std::to_string(wishLimit);
        // Has to run before the queue array is opened, or the wisher's keys would land inside it.
        appendWisher(state.current);
    }
    if (!relayRunMark.empty()) appendString(out, "run", relayRunMark);
    appendKey(out, "queue");
    out.push_back('[');
    // The library is needed only to look up covers of queue entries, so an empty queue does
    // without a snapshot.
    const Library::Snapshot snapshot = !state.queue.empty() && library != nullptr ? library->snapshot() : nullptr;
    for (const RemoteState::QueueItem& item : state.queue) {
        if (out.back() != '[') out.push_back(',');
        out.push_back('{');
        appendString(out, "title", item.title);
        appendString(out, "artist", item.artist);
        if (!item.path.empty() && remote::offeredToPhones(item.path)) {
            const LibraryTrack* track = findTrack(tracksOf(snapshot), item.path);
            // The id is given only for a library track with a cover, and is the path that /api/art
            // looks up. Other entries are listed without it.
            if (track != nullptr && track->tags.hasCover) appendString(out, "id", remote::utf8(item.path));
        }
        appendWisher(item.path);
        out.push_back('}');
    }
    out += "]}";
    return out;
}

namespace {

// The tracks phones may see: their paths travel as UTF-8, and in karaoke-only mode they have synced
// lyrics.
remote::TrackFilter trackFilter(bool karaokeOnly, const KaraokeIndex* karaoke) {
    // The index is captured as a pointer and must outlive the filter. In karaoke-only mode without
    // an index no track is admitted. The callers run the filter after releasing the mutex, since
    // has() takes the index's own lock.
    return [karaokeOnly, karaoke](const LibraryTrack& track) {
        if (!remote::offeredToPhones(track.path)) return false;
        return !karaokeOnly || (karaoke != nullptr && karaoke->has(track.path));
    };
}

void appendCover(std::string& out, const std::vector<LibraryTrack>& tracks, std::size_t cover) {
    // The marker -1 is the largest std::size_t, so this one test also leaves the key out when no
    // cover was found. tracks must be the vector the index was made from.
    if (cover < tracks.size()) appendString(out, "cover", remote::utf8(tracks[cover].path));
}

}  // namespace

// Serves three lists from one address: an album wins over an artist, and the free text counts only
// when both are empty.
std::string RemoteControl::searchJson(const std::string& q, const std::string& artist, const std::string& album) const {
    bool onlyKaraoke = false;
    std::vector<std::filesystem::path> upcoming;
    {
        std::lock_guard lock(mutex);
        onlyKaraoke = karaokeOnly;
        upcoming = state.upcoming;
    }
    // The copy is sorted for the binary search that marks queued tracks below. The state's own
    // list keeps its play order.
    std::sort(upcoming.begin(), upcoming.end());
    const remote::TrackFilter filter = trackFilter(onlyKaraoke, karaoke);
    // Keeps this version of the library alive while tracks and the indices in found refer to it.
    const Library::Snapshot snapshot = library != nullptr ? library->snapshot() : nullptr;
    const std::vector<LibraryTrack>& tracks = tracksOf(snapshot);
    const std::vector<std::size_t> found =
        !album.empty()    ? remote::albumTracks(tracks, album, artist, kTrackListLimit, filter)
        : !artist.empty() ? remote::artistTracks(tracks, artist, kTrackListLimit, filter)
                          : remote::searchTracks(tracks, q, kSearchLimit, filter);
    std::string out = "[";
    for (const std::size_t index : found) {
        const LibraryTrack& track = tracks[index];
        if (out.back() != '[') out.push_back(',');
        out.push_back('{');
        appendString(out, "title", track.displayTitle());
        appendString(out, "artist", track.tags.artist);
        appendString(out, "album", track.tags.album);
        appendString(out, "by", track.tags.albumArtist.empty() ? track.tags.artist : track.tags.albumArtist);
        // The filter has admitted only UTF-8 paths, so this id comes back from the phone unchanged
        // as the "f" of a wish.
        appendString(out, "id", remote::utf8(track.path));
        appendKey(out, "dur");
        // A tag may claim any length; clamped first, since a conversion out of range is undefined.
        const double duration = std::isfinite(track.tags.duration) ? std::clamp(track.tags.duration, 0.0, kLongestDuration) : 0.0;
        // Rounds to whole seconds: 215.4 gives 215 and 215.5 gives 216. Adding a half and cutting
        // off works because the clamped value is never negative.
        out += std::to_string(static_cast<long long>(duration + 0.5));
        appendBool(out, "cover", track.tags.hasCover);
        appendBool(out, "queued", std::binary_search(upcoming.begin(), upcoming.end(), track.path));
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::string RemoteControl::artistsJson() const {
    bool onlyKaraoke = false;
    {
        std::lock_guard lock(mutex);
        onlyKaraoke = karaokeOnly;
    }
    const Library::Snapshot snapshot = library != nullptr ? library->snapshot() : nullptr;
    const std::vector<LibraryTrack>& tracks = tracksOf(snapshot);
    std::string out = "[";
    // Runs without the mutex; only the karaoke flag was copied under it. The artists arrive
    // already limited and in name order, so they are written as they come.
    for (const remote::ArtistInfo& artist : remote::topArtists(tracks, kArtistLimit, trackFilter(onlyKaraoke, karaoke))) {
        if (out.back() != '[') out.push_back(',');
        out.push_back('{');
        appendString(out, "name", artist.name);
        appendKey(out, "count");
        out += std::to_string(artist.count);
        appendCover(out, tracks, artist.cover);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::string RemoteControl::albumsJson(const std::string& artist) const {
    bool onlyKaraoke = false;
    {
        std::lock_guard lock(mutex);
        onlyKaraoke = karaokeOnly;
    }
    const Library::Snapshot snapshot = library != nullptr ? library->snapshot() : nullptr;
    const std::vector<LibraryTrack>& tracks = tracksOf(snapshot);
    // The overview of all albums stops at 40, while one artist's albums may run to 100.
    const std::size_t limit = artist.empty() ? kAlbumLimit : kArtistAlbumLimit;
    std::string out = "[";
    for (const remote::AlbumInfo& album : remote::topAlbums(tracks, limit, trackFilter(onlyKaraoke, karaoke), artist)) {
        if (out.back() != '[') out.push_back(',');
        out.push_back('{');
        appendString(out, "name", album.name);
        appendString(out, "artist", album.artist);
        appendString(out, "year", album.year);
        appendKey(out, "count");
        out += std::to_string(album.count);
        appendCover(out, tracks, album.cover);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

}  // namespace velm
