/*
 * Turns a station store into tab-separated lines and back. Writing puts a '#' header first, then
 * one 12-cell line per station, favourites (S) before recents (R), with text escaped so that it
 * cannot break a line or cell. Reading drops the lines it cannot use and goes on. Loading and
 * saving wrap this pair with the file handling: a text that yields no station and lacks the header
 * is set aside, and saving declines a protected path. The cell order in appendLine and the cell
 * numbers in readStations must change together.
 */
#include "radio/StationsFile.h"

#include <fmt/format.h>

#include <vector>

#include "core/ReplaceFile.h"
#include "core/StoreFile.h"
#include "core/Text.h"
#include "radio/StationNumbers.h"

namespace velm {

namespace radio {

namespace {

constexpr std::size_t kRecentLimit = 20;
// Holds no version number, so the prefix test in loadStations accepts a header of whatever
// version; readStations skips the line as it does others starting with '#'.
constexpr std::string_view kHeader = "#Velmoria-Stations";  // any version

// Backslashes are doubled so that a literal backslash followed by t stays distinct from an escaped
// tab. Line breaks become blanks and do not come back on reading.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
}

std::string unescape(std::string_view cell) {
    std::string out;
    out.reserve(cell.size());
    for (size_t i = 0; i < cell.size(); ++i) {
        // An escaped character other than t stands for itself, which undoes the doubled backslash.
        // A lone backslash at the very end has nothing to escape and is kept.
        if (cell[i] == '\\' && i + 1 < cell.size()) {
            ++i;
            out += cell[i] == 't' ? '\t' : cell[i];
        } else {
            out += cell[i];
        }
    }
    return out;
}

// The cells are views into line, so they are valid only as long as its text. Empty cells are kept:
// n tabs give n + 1 cells, which keeps the later cell numbers fixed.
void splitCells(std::string_view line, std::vector<std::string_view>& cells) {
    cells.clear();
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            cells.push_back(line.substr(start));
            return;
        }
        cells.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

void appendLine(std::string& out, char kind, const Station& s) {
    out += kind;
    for (const std::string* text : {&s.name, &s.url, &s.countryCode, &s.tags}) {
        out += '\t';
        appendEscaped(out, *text);
    }
    fmt::format_to(std::back_inserter(out), "\t{}", s.bitrate);
    for (const std::string* text : {&s.uuid, &s.favicon, &s.homepage, &s.group}) {
        out += '\t';
        appendEscaped(out, *text);
    }
    // These two complete the 12 cells: kind, four texts, bitrate, four texts, play count, last
    // played. The last is rounded to a whole number, so a fraction is lost on saving.
    fmt::format_to(std::back_inserter(out), "\t{}\t{:.0f}\n", s.playCount, s.lastPlayed);
}

}  // namespace

StationStore readStations(std::string_view text) {
    StationStore store;
    std::vector<std::string_view> cells;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines ending in CR LF are accepted too; otherwise the CR would stick to the last cell.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        splitCells(line, cells);
        Station station;
        std::vector<Station>* list = nullptr;
        // The short form, a name and an address, counts as a favourite. Its cells are trimmed but
        // not unescaped, so a backslash in them stays as it is.
        if (cells.size() == 2) {
            station.name = std::string(text::trim(cells[0]));
            station.url = std::string(text::trim(cells[1]));
            list = &store.favourites;
        } else if (cells.size() >= 12 && (cells[0] == "S" || cells[0] == "R")) {
            station.name = unescape(cells[1]);
            station.url = unescape(cells[2]);
            station.countryCode = unescape(cells[3]);
            station.tags = unescape(cells[4]);
            station.bitrate = leadingInt(cells[5]);
            station.uuid = unescape(cells[6]);
            station.favicon = unescape(cells[7]);
            station.homepage = unescape(cells[8]);
            station.group = unescape(cells[9]);
            station.playCount = leadingInt(cells[10]);
            station.lastPlayed = leadingDouble(cells[11]);
            list = cells[0] == "S" ? &store.favourites : &store.recent;
        }
        // The list is still null for a line of neither form; a line of a known form is dropped as
        // well when its address fails the check.
        if (list == nullptr || !isHttpUrl(station.url)) continue;
        list->push_back(std::move(station));
    }
    // The first 20 in file order survive, so the order of the recents decides which are dropped.
    // Favourites have no limit.
    if (store.recent.size() > kRecentLimit) store.recent.resize(kRecentLimit);
    return store;
}

std::string writeStations(const StationStore& store) {
    std::string out = std::string(kHeader) + " 2\n";
    // 160 bytes per station is only an estimate to spare reallocations; longer lines still fit, as
    // the string grows.
    out.reserve(out.size() + (store.favourites.size() + store.recent.size()) * 160);
    for (const Station& station : store.favourites) appendLine(out, 'S', station);
    for (const Station& station : store.recent) appendLine(out, 'R', station);
    return out;
}

}  // namespace radio

StationStore loadStations(const std::filesystem::path& path) {
    // Only a regular file is read: a FIFO in its place must not block the main thread.
    const StoreText text = readStoreFile(path, radio::kStationsFileLimit, "Senderliste");
    if (!text.found) return {};
    StationStore store = radio::readStations(text.bytes);
    // Text that holds no station and is no stations file would be replaced by an empty list.
    if (store.favourites.empty() && store.recent.empty() && !text.bytes.starts_with(radio::kHeader) &&
        !text::trim(text.bytes).empty()) {
        setStoreAside(path, "Senderliste", "keine Senderliste");
    }
    return store;
}

bool saveStations(const StationStore& store, const std::filesystem::path& path) {
    if (storeProtected(path)) return false;  // unusable and not set aside: left as it is
    return replaceFile(path, radio::writeStations(store));
}

}  // namespace velm
