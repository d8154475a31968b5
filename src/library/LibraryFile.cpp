/*
 * Turns the library text into folders and tracks, and back. Parsing cuts the text into lines and
 * each line into cells, which are views into the caller's text, then converts the cells by
 * position. Formatting appends the same cells in the same order to one string. Both directions
 * have to change together: the indexes in trackOfCells, the writing order in formatLibraryFile and
 * the cell counts describe one layout. Numbers pass through from_chars and to_chars, so the locale
 * has no influence.
 */
#include "library/LibraryFile.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace velm {
namespace {

constexpr std::string_view kHeader = "#Velmoria-Library 2";
// The cell counts include the marker cell: T and 18 values, G and three gains, F and one path.
constexpr std::size_t kTrackCells = 19;
constexpr std::size_t kGainCells = 4;
constexpr std::size_t kFolderCells = 2;

// Splits at TABs into `cells`, which is reused from line to line.
void splitCells(std::string_view line, std::vector<std::string_view>& cells) {
    // clear keeps the vector's capacity, so later lines rarely allocate.
    cells.clear();
    while (true) {
        const std::size_t tab = line.find('\t');
        // Without a TAB this takes the whole rest. Even an empty line therefore gives one empty
        // cell, and callers may read cells[0] unchecked.
        cells.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return;
        line.remove_prefix(tab + 1);
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits (what follows is ignored); 0 without digits or when the value does not fit.
template <typename T>
T leadingInteger(std::string_view cell) {
    // A minus sign is accepted for signed types only; for an unsigned type "-5" has no leading
    // digit and gives 0.
    bool negative = false;
    if constexpr (std::numeric_limits<T>::is_signed) {
        negative = cell.starts_with('-');
        if (negative) cell.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < cell.size() && isDigit(cell[digits])) ++digits;
    std::uint64_t value = 0;
    // from_chars gets just the counted digits, so "12ab" gives 12. A number beyond 64 bits is
    // reported as an error and becomes 0.
    if (digits == 0 || std::from_chars(cell.data(), cell.data() + digits, value).ec != std::errc()) return 0;
    if constexpr (std::numeric_limits<T>::is_signed) {
        // The magnitude is checked against the positive maximum before the sign is applied, so
        // neither the cast nor the negation can overflow. For 32 bits, 2147483648 gives 0 with or
        // without a minus.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return 0;
        return negative ? static_cast<T>(-static_cast<T>(value)) : static_cast<T>(value);
    } else {
        return value > std::numeric_limits<T>::max() ? 0 : static_cast<T>(value);
    }
}

}  // namespace

double readLeadingNumber(std::string_view cell) {
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t' || cell.front() == '\n' ||
                             cell.front() == '\r' || cell.front() == '\f' || cell.front() == '\v')) {
        cell.remove_prefix(1);
    }
    // from_chars does not accept a leading plus, so it has to go first.
    if (cell.starts_with('+')) cell.remove_prefix(1);
    // The check looks behind an optional minus: "-.5" passes, "-inf" stops at the i.
    const std::size_t start = cell.starts_with('-') ? 1 : 0;
    // from_chars also reads "inf" and "nan", which stream extraction refuses.
    if (start >= cell.size() || !(isDigit(cell[start]) || cell[start] == '.')) return 0;
    double value = 0;
    const auto result = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // A lone "." passes the check above but fails here, and "1e999" is out of range; both give 0.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

namespace {

std::optional<float> gainCell(std::string_view cell) {
    // An empty cell means no gain, which must stay distinct from a gain of 0 dB.
    if (cell.empty()) return std::nullopt;
    const double value = readLeadingNumber(cell);
    // A value no float can hold is damage, not a gain.
    if (std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(value);
}

std::filesystem::path pathOfCell(std::string_view cell) { return std::filesystem::path(unescapeCell(cell)); }

// Reads the cells by fixed index without a bounds check, so the caller must have compared the
// count with kTrackCells first. cells[0] is the marker.
LibraryTrack trackOfCells(const std::vector<std::string_view>& cells) {
    LibraryTrack track;
    track.path = pathOfCell(cells[1]);
    track.mtime = leadingInteger<std::int64_t>(cells[2]);
    track.size = leadingInteger<std::uint64_t>(cells[3]);
    track.added = readLeadingNumber(cells[4]);
    track.playCount = leadingInteger<std::int32_t>(cells[5]);
    track.lastPlayed = readLeadingNumber(cells[6]);
    TrackTags& tags = track.tags;
    tags.duration = readLeadingNumber(cells[7]);
    tags.hasCover = cells[8] == "1";
    tags.track = leadingInteger<std::int32_t>(cells[9]);
    tags.trackTotal = leadingInteger<std::int32_t>(cells[10]);
    tags.disc = leadingInteger<std::int32_t>(cells[11]);
    tags.discTotal = leadingInteger<std::int32_t>(cells[12]);
    tags.year = unescapeCell(cells[13]);
    tags.genre = unescapeCell(cells[14]);
    tags.title = unescapeCell(cells[15]);
    tags.artist = unescapeCell(cells[16]);
    tags.album = unescapeCell(cells[17]);
    tags.albumArtist = unescapeCell(cells[18]);
    return track;
}

void appendEscaped(std::string& out, std::string_view text) {
    // Most texts need no escape: one append instead of one per byte.
    if (text.find_first_of("\t\n\r\\") == std::string_view::npos) {
        out += text;
        return;
    }
    for (const char c : text) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            // The backslash is escaped too; otherwise a name holding a real backslash followed by
            // n would come back as a line feed.
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
    // A 64-bit integer takes at most 20 characters, so the buffer always suffices and the error
    // code needs no check.
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// General notation with 15 significant digits, as C's "%.15g" gives it, without a locale.
void appendDouble(std::string& out, double value) {
    // Sign, 15 digits, point and a three-digit exponent stay well under 32 characters.
    char buffer[32];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15).ptr);
}

void appendGain(std::string& out, const std::optional<float>& gain) {
    out += '\t';
    // An absent gain leaves the cell empty, which gainCell reads back as absent. Fifteen digits
    // are more than a float needs, so a finite gain returns unchanged.
    if (gain) appendDouble(out, static_cast<double>(*gain));
}

// A TAB, then the cell.
template <typename Append, typename Value>
void cell(std::string& out, Append append, const Value& value) {
    out += '\t';
    append(out, value);
}

}  // namespace

std::string escapeCell(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string unescapeCell(std::string_view cell) {
    if (cell.find('\\') == std::string_view::npos) return std::string(cell);
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // A backslash at the very end has nothing to combine with and is kept as it is.
        if (cell[i] != '\\' || i + 1 == cell.size()) {
            out += cell[i];
            continue;
        }
        // Taking the next character here consumes the pair at once, so two backslashes followed by
        // n give one backslash and an n, not a line feed. An unknown pair just loses its
        // backslash.
        const char next = cell[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string formatDouble(double value) {
    std::string out;
    appendDouble(out, value);
    return out;
}

LibraryFileContent parseLibraryFile(std::string_view text) {
    LibraryFileContent content;
    // substr clamps to the text's length, so a shorter text simply compares unequal. The header
    // line also runs through the loop below, where it matches no marker.
    const bool current = text.substr(0, kHeader.size()) == kHeader;
    // A G line belongs to the T line right before it, and only when that one was accepted.
    bool gainTarget = false;
    std::vector<std::string_view> cells;
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        const std::string_view line = text.substr(0, lineFeed);
        // The last line may lack its line feed; the whole rest is then removed, which ends the
        // loop.
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        splitCells(line, cells);
        if (cells[0] == "T") {
            // A T line with a wrong cell count also clears the flag, so its G line is dropped
            // instead of overwriting the gains of the track before.
            gainTarget = cells.size() == kTrackCells;
            if (!gainTarget) continue;
            content.tracks.push_back(trackOfCells(cells));
            if (!current) content.tracks.back().mtime = 0;
        } else if (cells[0] == "G" && cells.size() == kGainCells && gainTarget) {
            // gainTarget is true only once a track has been pushed, so back() is valid.
            LibraryTrack& track = content.tracks.back();
            track.tags.trackGain = gainCell(cells[1]);
            track.tags.albumGain = gainCell(cells[2]);
            track.measuredGain = gainCell(cells[3]);
        } else if (cells[0] == "F" && cells.size() == kFolderCells) {
            content.folders.push_back(pathOfCell(cells[1]));
        }
    }
    return content;
}

std::string formatLibraryFile(const std::vector<std::filesystem::path>& folders, const std::vector<LibraryTrack>& tracks) {
    constexpr std::size_t kTypicalLine = 256;
    std::string out(kHeader);
    // Only an estimate to save reallocations: two tracks and one folder reserve 1024 bytes, and
    // longer content still grows the string.
    out.reserve(kTypicalLine * (tracks.size() + folders.size() + 1));
    out += '\n';
    for (const std::filesystem::path& folder : folders) {
        out += "F\t";
        appendEscaped(out, folder.native());
        out += '\n';
    }
    // These lambdas are what cell receives as its append step. appendNumber is a template and
    // cannot be passed by name alone; the auto parameter picks the right instance for each integer
    // type.
    const auto text = [](std::string& to, std::string_view value) { appendEscaped(to, value); };
    const auto number = [](std::string& to, auto value) { appendNumber(to, value); };
    const auto real = [](std::string& to, double value) { appendDouble(to, value); };
    for (const LibraryTrack& track : tracks) {
        const TrackTags& tags = track.tags;
        out += 'T';
        cell(out, text, std::string_view(track.path.native()));
        cell(out, number, track.mtime);
        cell(out, number, track.size);
        cell(out, real, track.added);
        cell(out, number, track.playCount);
        cell(out, real, track.lastPlayed);
        cell(out, real, tags.duration);
        cell(out, text, std::string_view(tags.hasCover ? "1" : "0"));
        for (const std::int32_t value : {tags.track, tags.trackTotal, tags.disc, tags.discTotal}) cell(out, number, value);
        // Pointers, because an initializer list of strings would copy each text. The order matches
        // cells 13 to 18 in trackOfCells.
        for (const std::string* value : {&tags.year, &tags.genre, &tags.title, &tags.artist, &tags.album, &tags.albumArtist}) {
            cell(out, text, std::string_view(*value));
        }
        // The G line is written even when all three gains are absent: G and three TABs still split
        // into the four cells that parsing demands.
        out += "\nG";
        appendGain(out, tags.trackGain);
        appendGain(out, tags.albumGain);
        appendGain(out, track.measuredGain);
        out += '\n';
    }
    return out;
}

}  // namespace velm
