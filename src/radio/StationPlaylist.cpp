/*
 * Turns playlist text into stations, writes stations back as M3U and splits tag lists. The parser
 * takes M3U and PLS lines in one pass without first deciding on a format: M3U addresses become
 * stations at once, while PLS files and titles are collected and joined by number afterwards. Both
 * ways end in the same duplicate check, so the first station with an address wins and keeps its
 * name. The intermediate names and entries are views into the caller's text; the finished stations
 * own copies.
 */
#include "radio/StationPlaylist.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/FileRead.h"
#include "core/Text.h"
#include "radio/StationNumbers.h"

namespace velm {

namespace {

struct PlsEntry {
    int number = 0;
    std::string_view text;
};

// A "file"/"title" key of a PLS line: the number between key and "=", and the trimmed text after it.
bool takePlsKey(std::string_view line, std::string_view key, std::vector<PlsEntry>& entries) {
    if (line.size() <= key.size()) return false;
    if (radio::asciiLower(line.substr(0, key.size())) != key) return false;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    int number = equals > key.size() ? radio::leadingInt(line.substr(key.size(), equals - key.size())) : 0;
    entries.push_back({number, text::trim(line.substr(equals + 1))});
    return true;
}

// The cast matters where char is signed: bytes of UTF-8 letters would be negative there and pass
// for control bytes.
bool hasControlByte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

std::vector<Station> parseStationPlaylist(std::string_view text) {
    std::vector<Station> result;
    std::unordered_set<std::string> urls;
    auto append = [&](Station station) {
        if (urls.insert(station.url).second) result.push_back(std::move(station));
    };
    std::string_view pendingName;
    std::vector<PlsEntry> files;
    std::vector<PlsEntry> titles;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text::trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        // Must come before the general '#' test, which would drop the name as a comment. An entry
        // without a comma clears a name left from an earlier one.
        if (line.size() >= 8 && line.starts_with("#EXTINF:")) {
            size_t comma = line.find(',');
            pendingName = comma == std::string_view::npos ? std::string_view() : text::trim(line.substr(comma + 1));
            continue;
        }
        // Skips without clearing pendingName, so a comment between an #EXTINF line and its address
        // does not cost the station its name.
        if (line.front() == '#') continue;
        if (takePlsKey(line, "file", files) || takePlsKey(line, "title", titles)) continue;
        if (radio::isHttpUrl(line)) {
            Station station;
            station.url = std::string(line);
            station.name = pendingName.empty() ? station.url : text::ensureUtf8(pendingName);
            append(std::move(station));
        }
        // A name belongs to the next entry alone. Without this, the name of a skipped local path
        // would go to the address after it. PLS lines such as "[playlist]" also just end up here.
        pendingName = {};
    }
    // The last non-empty title of each number names its file entry; a map keeps long lists linear.
    std::unordered_map<int, std::string_view> names;
    for (const PlsEntry& title : titles)
        if (!title.text.empty()) names[title.number] = title.text;
    // Runs after the whole text is read because a title may stand before or after its file line.
    for (const PlsEntry& file : files) {
        if (!radio::isHttpUrl(file.text)) continue;
        Station station;
        station.url = std::string(file.text);
        station.name = station.url;
        if (auto named = names.find(file.number); named != names.end()) station.name = text::ensureUtf8(named->second);
        append(std::move(station));
    }
    return result;
}

std::optional<std::vector<Station>> readStationPlaylistFile(const std::filesystem::path& path) {
    FileContent content = readRegularFile(path, kStationPlaylistLimit);
    if (!content.ok()) return std::nullopt;
    return parseStationPlaylist(content.bytes);
}

std::string writeStationM3u(const std::vector<Station>& stations) {
    std::string out = "#EXTM3U\n";
    for (const Station& station : stations) {
        if (hasControlByte(station.url)) continue;
        std::string name = station.name;
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
        out += "#EXTINF:-1,";
        out += name;
        out += '\n';
        out += station.url;
        out += '\n';
    }
    return out;
}

std::vector<std::string> splitStationTags(std::string_view text) {
    std::vector<std::string> tags;
    std::unordered_set<std::string> seen;
    // The last piece has no comma and ends the loop after it is taken. "Rock, jazz,,ROCK" gives
    // "rock" and "jazz": the empty piece and the repetition are dropped.
    while (true) {
        size_t comma = text.find(',');
        std::string tag = radio::asciiLower(text::trim(text.substr(0, comma)));
        if (!tag.empty() && seen.insert(tag).second) tags.push_back(std::move(tag));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return tags;
}

}  // namespace velm
