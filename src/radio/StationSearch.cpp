/*
 * Builds a directory query, asks the servers one after another on a worker thread and turns the
 * first well-formed answer into stations. start() stops and joins the previous worker before it
 * launches the next, so a single run() writes the results at a time. run() stores its outcome
 * under the mutex, then sets `state` and raises `ended`; takeResults() compares that count to
 * learn whether there is something new to copy. A cancelled run leaves all of these untouched.
 */
#include "radio/StationSearch.h"

#include <unordered_set>
#include <utility>

#include "core/Http.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"
#include "radio/DirectoryServers.h"
#include "radio/StationNumbers.h"

namespace velm {

namespace {

constexpr std::size_t kAnswerLimit = 4u << 20;
// An answer of 120 stations of some 38 values each holds about 4,600 values.
constexpr json::Limits kAnswerLimits{.maxValues = 16384};
constexpr const char* kUnusableAnswer = "Unbrauchbare Antwort der Senderdatenbank";

}  // namespace

namespace radio {

std::string searchPath(const StationQuery& query) {
    std::string path = "/json/stations/search?codec=MP3&hidebroken=true&limit=120";
    if (query.order == 0) path += "&order=clickcount&reverse=true";
    if (query.order == 1) path += "&order=name";
    if (query.order == 2) path += "&order=bitrate&reverse=true";
    // Blank input counts as no filter. Encoding keeps a character such as '&' in a name from
    // starting a parameter of its own.
    if (std::string_view name = text::trim(query.name); !name.empty()) path += "&name=" + text::urlEncode(name);
    if (!query.countryCode.empty()) path += "&countrycode=" + text::urlEncode(query.countryCode);
    if (std::string_view tag = text::trim(query.tag); !tag.empty()) path += "&tag=" + text::urlEncode(tag);
    if (query.minBitrate > 0) path += "&bitrateMin=" + std::to_string(query.minBitrate);
    return path;
}

std::optional<std::vector<Station>> readStationAnswer(std::string_view text) {
    std::optional<json::Value> answer = json::parseAnswer(text, json::Type::Array, kAnswerLimits);
    if (!answer) return std::nullopt;
    std::vector<Station> stations;
    // Holds views, not copies, so the parsed answer must stay alive and unchanged until the loop
    // ends.
    std::unordered_set<std::string_view> urls;
    for (const json::Value& item : answer->items) {
        if (item.type != json::Type::Object) continue;
        // The query already asks for MP3, but the answer is outside input and is checked again.
        if (asciiUpper(item.stringOr("codec", "")) != "MP3") continue;
        std::string_view name = text::trim(item.stringOr("name", ""));
        std::string_view url = item.stringOr("url_resolved", "");
        if (url.empty()) url = item.stringOr("url", "");
        // The insert stands last on purpose: an entry rejected for its missing name does not claim
        // the address, so a later entry with a name can still use it.
        if (name.empty() || !isHttpUrl(url) || !urls.insert(url).second) continue;
        Station station;
        station.name = std::string(name);
        station.url = std::string(url);
        station.countryCode = std::string(item.stringOr("countrycode", ""));
        station.tags = std::string(item.stringOr("tags", ""));
        station.uuid = std::string(item.stringOr("stationuuid", ""));
        station.favicon = std::string(item.stringOr("favicon", ""));
        station.homepage = std::string(item.stringOr("homepage", ""));
        // A missing bitrate or one of another type leaves 0, which means not given.
        if (const json::Value* bitrate = item.find("bitrate"); bitrate && bitrate->type == json::Type::Number)
            station.bitrate = saturatingInt(bitrate->number);
        stations.push_back(std::move(station));
    }
    return stations;
}

}  // namespace radio

namespace {

std::vector<std::string> searchBases() {
    return radio::directoryServers().bases;
}

}  // namespace

StationSearch::StationSearch() : StationSearch(searchBases()) {}

StationSearch::StationSearch(std::vector<std::string> bases) : bases_(std::move(bases)) {}

StationSearch::~StationSearch() {
    // The worker uses this object's members, so it has to end before they are destroyed.
    cancel = true;
    if (worker_.joinable()) worker_.join();
}

void StationSearch::start(const StationQuery& query) {
    // The order matters: the old run has to see the flag and be joined before the flag is cleared,
    // or it would carry on and publish results of the previous query.
    cancel = true;
    if (worker_.joinable()) worker_.join();
    cancel = false;
    state = 1;
    worker_ = std::thread([this, path = radio::searchPath(query)]() mutable { run(std::move(path)); });
}

void StationSearch::takeResults(std::uint64_t& seen, std::vector<Station>& out) {
    // The count is read before the results. If a search ends in between, the newer results are
    // copied now and once more on the next call; reading the count afterwards could mark results
    // as seen that were not copied.
    const std::uint64_t now = ended.load();
    if (now == seen) return;
    seen = now;
    std::lock_guard<std::mutex> lock(mutex);
    out = results;
}

void StationSearch::run(std::string path) {
    // This text remains when there are no bases to ask. Otherwise a later server's failure
    // replaces an earlier one, and the final text is shown if none succeeds.
    std::string failure = "Keine Verbindung zur Senderdatenbank";
    for (const std::string& base : bases_) {
        if (cancel) return;
        std::string body;
        // fetch ends a trickling server after its total limit of kDocumentTimeout (60 s) per base.
        std::string fetchError = http::fetch(base + path, body, kAnswerLimit, cancel);
        // A cancelled fetch must not be logged or reported as a server failure, nor lead on to the
        // next base.
        if (cancel) return;
        if (!fetchError.empty()) failure = fetchError;
        // Only a well-formed answer, also an empty list, can say that there is no such station; a
        // server answering anything else has failed like one that cannot be reached.
        std::optional<std::vector<Station>> found;
        if (fetchError.empty() && !body.empty()) found = radio::readStationAnswer(body);
        if (fetchError.empty() && !body.empty() && !found) failure = kUnusableAnswer;
        if (!found) {
            log::warn("Sendersuche über {} fehlgeschlagen: {}", base, failure);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            results = std::move(*found);
            error.clear();
        }
        // Set after the results are in place, so a view that notices the new state or count finds
        // the matching list.
        state = 2;
        ++ended;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Clears the previous search's stations, so takeResults() hands out an empty list after a
        // failure.
        results.clear();
        error = failure;
    }
    state = 3;
    ++ended;
}

}  // namespace velm
