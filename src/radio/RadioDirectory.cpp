/*
 * Provides country and genre lists for choosing radio stations and reports station clicks to the
 * directory. load publishes built-in lists at once and starts a thread that replaces each one when
 * the first server gives a usable, non-empty answer. The lists and their generation counter share
 * one mutex; the click queue and its stop flag share another, so neither waits for the other.
 * Clicks are sent one at a time by a second thread that starts with the first accepted click. The
 * destructor stops and joins both threads.
 */
#include "radio/RadioDirectory.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/Http.h"
#include "core/Json.h"
#include "core/Text.h"
#include "radio/StationNumbers.h"

namespace velm {

namespace {

constexpr std::size_t kCountryAnswerLimit = 2u << 20;
constexpr std::size_t kGenreAnswerLimit = 4u << 20;
constexpr std::size_t kClickAnswerLimit = 64u << 10;
constexpr std::size_t kGenreLimit = 150;
// A list answer holds about 250 countries or 400 tags of three or four values each.
constexpr json::Limits kListAnswerLimits{.maxValues = 4096};
constexpr std::string_view kDirectory = "Senderdatenbank";

// Codes are upper case, because answer codes are converted to upper case before they are looked up
// here.
struct CountryName {
    const char* code;
    const char* name;     // German
    const char* english;
};

// The order of the rows does not matter, since both country lists go through sortCountries. The
// array size must match the rows: a larger one would leave null pointers that are later turned
// into strings.
constexpr std::array<CountryName, 50> kCountries = {{
    {"DE", "Deutschland", "Germany"}, {"AT", "Österreich", "Austria"}, {"CH", "Schweiz", "Switzerland"},
    {"NL", "Niederlande", "Netherlands"}, {"BE", "Belgien", "Belgium"}, {"LU", "Luxemburg", "Luxembourg"},
    {"FR", "Frankreich", "France"}, {"GB", "Großbritannien", "United Kingdom"}, {"IE", "Irland", "Ireland"},
    {"US", "USA", "USA"}, {"CA", "Kanada", "Canada"}, {"IT", "Italien", "Italy"}, {"ES", "Spanien", "Spain"},
    {"PT", "Portugal", "Portugal"}, {"PL", "Polen", "Poland"}, {"CZ", "Tschechien", "Czechia"},
    {"SK", "Slowakei", "Slovakia"}, {"HU", "Ungarn", "Hungary"}, {"DK", "Dänemark", "Denmark"},
    {"SE", "Schweden", "Sweden"}, {"NO", "Norwegen", "Norway"}, {"FI", "Finnland", "Finland"},
    {"GR", "Griechenland", "Greece"}, {"TR", "Türkei", "Turkey"}, {"RU", "Russland", "Russia"},
    {"UA", "Ukraine", "Ukraine"}, {"RO", "Rumänien", "Romania"}, {"BG", "Bulgarien", "Bulgaria"},
    {"HR", "Kroatien", "Croatia"}, {"RS", "Serbien", "Serbia"}, {"SI", "Slowenien", "Slovenia"},
    {"BR", "Brasilien", "Brazil"}, {"MX", "Mexiko", "Mexico"}, {"AR", "Argentinien", "Argentina"},
    {"AU", "Australien", "Australia"}, {"NZ", "Neuseeland", "New Zealand"}, {"JP", "Japan", "Japan"},
    {"CN", "China", "China"}, {"IN", "Indien", "India"}, {"ZA", "Südafrika", "South Africa"},
    {"EG", "Ägypten", "Egypt"}, {"IL", "Israel", "Israel"}, {"IS", "Island", "Iceland"},
    {"EE", "Estland", "Estonia"}, {"LV", "Lettland", "Latvia"}, {"LT", "Litauen", "Lithuania"},
    {"CY", "Zypern", "Cyprus"}, {"MT", "Malta", "Malta"}, {"KR", "Südkorea", "South Korea"},
    {"TH", "Thailand", "Thailand"},
}};

// builtInGenres keeps this order without sorting, so new tags belong in their alphabetical place,
// as in a list from the server. The array size must match here too.
constexpr std::array<const char*, 29> kGenres = {
    "80s",   "90s",  "ambient", "blues", "chillout", "classical", "country", "dance",   "electronic", "folk",
    "hip-hop", "house", "indie", "jazz", "latin",   "lounge",    "metal",   "news",    "oldies",     "pop",
    "punk",  "reggae", "rock",  "schlager", "soul", "talk",      "techno",  "trance",  "world music",
};

// Tags that say nothing about the kind of music. They are compared with lower-cased names, so they
// must be written in lower case.
constexpr std::array<std::string_view, 12> kVagueTags = {"free",   "live",    "hits",    "radio",
                                                         "music",  "local",   "online",  "public",
                                                         "station", "variety", "internet", "webradio"};

const char* germanCountryName(std::string_view code) {
    for (const CountryName& country : kCountries)
        if (code == country.code) return country.name;
    return nullptr;
}

int countryRank(const std::string& code) {
    if (code == "DE") return 0;
    if (code == "AT") return 1;
    if (code == "CH") return 2;
    return 3;
}

// Germany, Austria and Switzerland lead in that order, whatever the language; the rest follow by
// name, ignoring ASCII case.
void sortCountries(std::vector<DirectoryEntry>& list) {
    std::sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        int rankA = countryRank(a.code);
        int rankB = countryRank(b.code);
        if (rankA != rankB) return rankA < rankB;
        // Bytes compared unsigned, so names beginning with a non-ASCII letter come after the others.
        std::string lowerA = radio::asciiLower(a.name);
        std::string lowerB = radio::asciiLower(b.name);
        return std::lexicographical_compare(lowerA.begin(), lowerA.end(), lowerB.begin(), lowerB.end(),
                                            [](char x, char y) {
                                                // Where char is signed, a byte such as 0xC3 is
                                                // negative and would sort before the letter a
                                                // without these casts.
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
}

// Changes only a first byte from a to z: "world music" becomes "World music", while "80s" stays as
// it is.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A missing member or one that is not a number counts as 0, which is below the minimum count in
// both readers, so such an item drops out.
int numberMember(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr && value->type == json::Type::Number ? radio::saturatingInt(value->number) : 0;
}

}  // namespace

namespace radio {

std::vector<DirectoryEntry> builtInCountries(bool german) {
    std::vector<DirectoryEntry> list;
    for (const CountryName& country : kCountries) {
        list.push_back({country.code, german ? country.name : country.english, 0});
    }
    sortCountries(list);
    return list;
}

std::vector<DirectoryEntry> builtInGenres() {
    std::vector<DirectoryEntry> list;
    for (const char* tag : kGenres) list.push_back({tag, capitalised(tag), 0});
    return list;
}

// Gives nothing when the text cannot be parsed as an array, but an empty list when no item
// qualifies; loadLists logs only the first case.
std::optional<std::vector<DirectoryEntry>> readCountryAnswer(std::string_view text, bool german) {
    std::optional<json::Value> answer = json::parseAnswer(text, json::Type::Array, kListAnswerLimits);
    if (!answer) return std::nullopt;
    std::vector<DirectoryEntry> list;
    for (const json::Value& item : answer->items) {
        if (item.type != json::Type::Object) continue;
        DirectoryEntry entry{asciiUpper(item.stringOr("iso_3166_1", "")), std::string(text::trim(item.stringOr("name", ""))),
                             numberMember(item, "stationcount")};
        // The minimum of 5 stations applies to each item before equal codes are merged, so two
        // items with 4 each do not add up to an entry.
        if (entry.code.size() != 2 || entry.name.empty() || entry.count < 5) continue;
        // A code outside the table keeps the server's name. In English the server's name is always
        // used; the table's English names serve the built-in list alone.
        if (german)
            if (const char* name = germanCountryName(entry.code)) entry.name = name;
        // Codes are already upper case here, so "de" and "DE" meet in one entry, which keeps the
        // name of the first.
        auto same = std::find_if(list.begin(), list.end(), [&](const DirectoryEntry& e) { return e.code == entry.code; });
        if (same != list.end()) {
            // Saturating: two huge counts must not wrap into a negative one.
            long long sum = static_cast<long long>(same->count) + entry.count;
            // For example, 2,000,000,000 + 1,000,000,000 is held at 2,147,483,647.
            same->count = sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum);
        } else {
            list.push_back(std::move(entry));
        }
    }
    sortCountries(list);
    return list;
}

std::optional<std::vector<DirectoryEntry>> readGenreAnswer(std::string_view text) {
    std::optional<json::Value> answer = json::parseAnswer(text, json::Type::Array, kListAnswerLimits);
    if (!answer) return std::nullopt;
    std::vector<DirectoryEntry> list;
    for (const json::Value& item : answer->items) {
        if (item.type != json::Type::Object) continue;
        std::string code = asciiLower(text::trim(item.stringOr("name", "")));
        int count = numberMember(item, "stationcount");
        // Lengths are in bytes: "80s" just passes with 3, a two-letter tag does not.
        if (code.size() < 3 || code.size() > 24 || count < 30) continue;
        if (std::find(kVagueTags.begin(), kVagueTags.end(), code) != kVagueTags.end()) continue;
        std::string name = capitalised(code);
        list.push_back({std::move(code), std::move(name), count});
    }
    // The list is ordered twice: by station count to choose the 150 largest, then by tag for
    // display. Cutting after the second sort would drop the end of the alphabet instead of the
    // rarest tags. Vague tags are gone by now and take up none of the 150 places.
    std::stable_sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.count > b.count; });
    if (list.size() > kGenreLimit) list.resize(kGenreLimit);
    std::stable_sort(list.begin(), list.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.code < b.code; });
    return list;
}

}  // namespace radio

RadioDirectory::RadioDirectory() : RadioDirectory(radio::directoryServers()) {}

RadioDirectory::RadioDirectory(radio::DirectoryServers servers) : servers_(std::move(servers)) {}

// Both flags are set before either join, so the two threads wind down at the same time. Once
// stopClicks_ is set, reportStationClick can no longer start clicker_, so the joinable check below
// stays valid.
RadioDirectory::~RadioDirectory() {
    cancel_ = true;
    {
        // Setting the flag under the mutex keeps the clicker from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(clickMutex_);
        stopClicks_ = true;
    }
    clickWake_.notify_all();
    if (loader_.joinable()) loader_.join();
    if (clicker_.joinable()) clicker_.join();
}

void RadioDirectory::load(bool german) {
    // Only the first call has an effect; a later one with the other language changes nothing.
    if (started_) return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        countryList_ = radio::builtInCountries(german);
        genreList_ = radio::builtInGenres();
        // Raised under the same lock as the lists, here and after each replacement, so a changed
        // number means that a list was replaced.
        ++generation_;
    }
    if (!servers_.bases.empty()) loader_ = std::thread([this, german] { loadLists(german); });
}

std::vector<DirectoryEntry> RadioDirectory::countries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countryList_;
}

std::vector<DirectoryEntry> RadioDirectory::genres() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return genreList_;
}

// Runs on loader_. Fetching and parsing happen without mutex_, so countries() and genres() never
// wait for the network. The two lists are independent: if the countries fail, the genres are still
// tried.
void RadioDirectory::loadLists(bool german) {
    // load starts this thread only when there is at least one server, which front() needs.
    const std::string& base = servers_.bases.front();
    std::string body;
    if (http::fetch(base + "/json/countries?hidebroken=true", body, kCountryAnswerLimit, cancel_).empty()) {
        std::optional<std::vector<DirectoryEntry>> list = radio::readCountryAnswer(body, german);
        // An empty body is a status outside 200..299, which keeps the built-in list quietly.
        if (!list && !body.empty()) json::logUnusableAnswer(kDirectory, body);
        // A valid answer without a usable entry also leaves the built-in list in place.
        if (list && !list->empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            countryList_ = std::move(*list);
            ++generation_;
        }
    }
    if (cancel_) return;
    body.clear();
    if (http::fetch(base + "/json/tags?order=stationcount&reverse=true&limit=400&hidebroken=true", body,
                    kGenreAnswerLimit, cancel_)
            .empty()) {
        std::optional<std::vector<DirectoryEntry>> list = radio::readGenreAnswer(body);
        if (!list && !body.empty()) json::logUnusableAnswer(kDirectory, body);
        if (list && !list->empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            genreList_ = std::move(*list);
            ++generation_;
        }
    }
}

void RadioDirectory::reportStationClick(const std::string& uuid) {
    if (uuid.empty() || !servers_.reportClicks || servers_.bases.empty()) return;
    {
        std::lock_guard<std::mutex> lock(clickMutex_);
        // A click that finds the queue full is dropped, so a slow server cannot make the queue
        // grow.
        if (stopClicks_ || clicks_.size() >= kClickQueue) return;
        clicks_.push_back(uuid);
        // Started under clickMutex_, so there is never more than one clicker. The new thread waits
        // for this lock and then finds the click by testing the queue, even if the notification
        // came earlier.
        if (!clicker_.joinable()) clicker_ = std::thread([this] { reportClicks(); });
    }
    clickWake_.notify_one();
}

// Holds clickMutex_ except during the request, so reportStationClick does not wait for the
// network.
void RadioDirectory::reportClicks() {
    std::unique_lock<std::mutex> lock(clickMutex_);
    while (true) {
        clickWake_.wait(lock, [this] { return stopClicks_ || !clicks_.empty(); });
        // Stopping comes before the queue: clicks still waiting are discarded.
        if (stopClicks_) return;
        std::string uuid = std::move(clicks_.front());
        clicks_.pop_front();
        lock.unlock();
        std::string body;
        // The answer only confirms the count; nothing is done with it or with an error.
        http::fetch(servers_.bases.front() + "/json/url/" + text::urlEncode(uuid), body, kClickAnswerLimit, cancel_,
                    kClickSeconds);
        // The next wait and the queue access both need the mutex held again.
        lock.lock();
    }
}

}  // namespace velm
