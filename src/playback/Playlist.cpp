/*
 * Keeps the play queue as a list of tracks plus an index list, `order`, that gives the playing
 * sequence. Files and folders come in through addPaths, ready-made tracks through addTracks; both
 * append, so a set `current` keeps its track, and every change to the list ends in rebuildOrder.
 * The queue is stored as an M3U text that save writes and load reads back through pathLines,
 * entryPath and addPaths. Only paths survive that round trip; titles and artists are read from the
 * tags again.
 */
#include "playback/Playlist.h"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <system_error>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/ReplaceFile.h"
#include "core/StoreFile.h"
#include "core/Text.h"
#include "library/TagReader.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Entries must be lower case and include the dot: isSupportedAudio folds only the file's side of
// the comparison.
constexpr std::array<std::string_view, 9> kAudioExtensions = {".mp3", ".flac", ".wav", ".ogg", ".oga",
                                                              ".opus", ".m4a", ".aac", ".mp4"};
constexpr std::string_view kHeader = "#EXTM3U\n";
constexpr std::string_view kEntryPrefix = "#EXTINF:-1,";
// With the carriage return in the set, lists with CRLF line ends read like those with plain line
// feeds.
constexpr std::string_view kLineBlanks = " \t\r\n";
constexpr std::size_t kMaxQueueBytes = std::size_t{256} << 20;
constexpr std::string_view kQueueName = "Warteschlange";
constexpr std::string_view kArtistTitleSeparator = " \xE2\x80\x93 ";  // space, en dash, space

std::string pathToUtf8(const fs::path& path) { return path.string(); }

// The supported files below `folder`, sorted by path; folders that deny access are passed over.
std::vector<fs::path> audioFilesBelow(const fs::path& folder) {
    // An error while opening or advancing ends the walk but keeps what was found so far. The type
    // check has its own error code, so one unreadable entry is skipped without stopping the loop.
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && !typeError && Playlist::isSupportedAudio(it->path())) {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no defined order; sorting makes the same folder give the same
    // sequence each time.
    std::sort(files.begin(), files.end());
    return files;
}

std::string_view trimLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kLineBlanks);
    // Past this check at least one non-blank character exists, so the backward search below cannot
    // fail.
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kLineBlanks) - first + 1);
}

}  // namespace

// An artist without a title is not shown: such a track falls back to the file name without its
// extension, "01 Intro" for "01 Intro.flac".
std::string Track::displayName() const {
    if (!artist.empty() && !title.empty()) return artist + std::string(kArtistTitleSeparator) + title;
    if (!title.empty()) return title;
    return pathToUtf8(path.stem());
}

// Judges by name alone, without touching the disk: "/music/Song.MP3" gives the file part
// "Song.MP3", then ".MP3", which matches ".mp3". Callers that need a regular file must check that
// themselves.
bool Playlist::isSupportedAudio(const fs::path& path) {
    // Runs once per directory entry of a library scan: compares in place instead of building the
    // extension as a new lower-case string.
    const std::string_view name = path.native();
    const std::size_t slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // A leading dot starts a hidden name, not an extension (".mp3" has none).
    if (dot == std::string_view::npos || dot == 0 || file == "..") return false;
    const std::string_view extension = file.substr(dot);
    return std::any_of(kAudioExtensions.begin(), kAudioExtensions.end(), [extension](std::string_view known) {
        // The size test has to come first, since std::equal takes its length from `known` alone
        // and would read past a shorter extension.
        return known.size() == extension.size() &&
               std::equal(known.begin(), known.end(), extension.begin(), [](char a, char b) {
                   return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
               });
    });
}

std::span<const std::string_view> Playlist::audioExtensions() { return kAudioExtensions; }

// Returns the number of tracks appended, not of paths given. Folders expand in place, each sorted
// by itself, so the order of the arguments is kept; other paths with an unsupported extension are
// dropped.
std::size_t Playlist::addPaths(const std::vector<fs::path>& paths, bool readTags) {
    std::vector<fs::path> files;
    for (const fs::path& given : paths) {
        // A relative path dangles when the program starts elsewhere, and "./a//b.mp3" beside "a/b.mp3"
        // would be two files to the library.
        const fs::path path = velm::paths::absoluteNormal(given);
        std::error_code error;
        if (fs::is_directory(fs::status(path, error))) {
            std::vector<fs::path> block = audioFilesBelow(path);
            files.insert(files.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
        } else if (isSupportedAudio(path)) {
            files.push_back(path);
        }
    }
    for (fs::path& file : files) {
        Track track{std::move(file), {}, {}, false};
        if (readTags) {
            // The qualifier is needed because the parameter `readTags` hides the function. The
            // path is taken from `track`, as `file` has been moved from.
            TrackTags tags = velm::readTags(track.path);
            track.title = std::move(tags.title);
            track.artist = std::move(tags.artist);
        }
        tracks.push_back(std::move(track));
    }
    if (!files.empty()) rebuildOrder();
    return files.size();
}

void Playlist::addTracks(std::vector<Track> added) {
    if (added.empty()) return;
    tracks.insert(tracks.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    rebuildOrder();
}

// Starts from the identity and, when shuffling, permutes it from the stored seed, so the same seed
// and track count give the same permutation before the current track is moved forward.
void Playlist::rebuildOrder() {
    order.resize(tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (!shuffle) return;
    std::mt19937 random(seed);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        // Fisher-Yates step: position i takes a random entry from i to the end, with j = 0 leaving
        // it in place.
        const std::size_t j = std::uniform_int_distribution<std::size_t>(0, order.size() - 1 - i)(random);
        if (j != 0) std::swap(order[i], order[i + j]);
    }
    if (!current) return;
    const auto at = std::find(order.begin(), order.end(), *current);
    // Brings the current track to the front so that all others still follow it. With current 0,
    // {3, 1, 0, 2} becomes {0, 3, 1, 2}; the rest keep their sequence.
    if (at != order.end()) std::rotate(order.begin(), at, at + 1);
}

void Playlist::move(std::size_t from, std::size_t to) {
    if (from >= tracks.size() || to >= tracks.size() || from == to) return;
    Track track = std::move(tracks[from]);
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` is the final index, counted after the removal; for the last position it equals the
    // shortened size and inserts at the end.
    tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(to), std::move(track));
    // `current` must follow its track, not its index. Moving 1 to 3 shifts a current 2 down to 1;
    // moving 3 to 1 shifts a current 1 up to 2.
    if (current) {
        const std::size_t c = *current;
        if (c == from) {
            current = to;
        } else if (from < c && c <= to) {
            current = c - 1;
        } else if (to <= c && c < from) {
            current = c + 1;
        }
    }
    rebuildOrder();
}

void Playlist::setShuffle(bool on, std::uint32_t newSeed) {
    shuffle = on;
    // Zero asks for a fresh random seed; any other value makes the shuffle repeatable.
    seed = newSeed != 0 ? newSeed : static_cast<std::uint32_t>(std::random_device("/dev/urandom")());
    rebuildOrder();
}

bool Playlist::save(const fs::path& path) const {
    if (storeProtected(path)) return false;  // unusable and not set aside: left as it is
    std::string text(kHeader);
    for (const Track& track : tracks) {
        // A name with a line break must neither split into two entries nor be cut.
        const std::optional<std::string> line = text::pathLine(track.path.native());
        if (!line) {
            log::warn("Warteschlange: Titel mit Zeilenumbruch im relativen Pfad nicht gespeichert: {}",
                      pathToUtf8(track.path));
            continue;
        }
        std::string name = track.displayName();
        // A line break in a tag would end the comment line early, and the rest of the title would
        // be read back as a path.
        std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        text += kEntryPrefix;
        text += name;
        text += '\n';
        text += *line;
        text += '\n';
    }
    // Replaced whole: a crash while saving must not cost the queue.
    return replaceFile(path, text);
}

std::vector<fs::path> Playlist::pathLines(std::string_view text) {
    std::vector<fs::path> lines;
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        const std::string_view entry = trimLine(text.substr(0, lineFeed));
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        // A NUL would cut the name short at the system call and name another file.
        if (entry.empty() || entry.front() == '#' || entry.find('\0') != std::string_view::npos) continue;
        lines.emplace_back(text::linePath(entry));
    }
    return lines;
}

// Relative entries count from the list's folder. The working folder wins only if the file is
// missing there and present here; if neither exists, the list-folder path is returned, so callers
// must still check it.
fs::path Playlist::entryPath(const fs::path& line, const fs::path& listFolder) {
    if (line.is_absolute()) return line;
    const fs::path fromList = paths::absoluteNormal(listFolder / line);
    const fs::path fromWorkingFolder = paths::absoluteNormal(line);
    std::error_code error;
    if (!fs::exists(fs::status(fromList, error)) && fs::exists(fs::status(fromWorkingFolder, error))) return fromWorkingFolder;
    return fromList;
}

bool Playlist::load(const fs::path& path) {
    const StoreText text = readStoreFile(path, kMaxQueueBytes, kQueueName);
    if (!text.found) return false;
    // Cleared only after the read succeeded, so a missing file leaves the queue as it was. `order`
    // needs its own clear because addPaths skips rebuildOrder when no file remains.
    tracks.clear();
    current.reset();
    order.clear();
    std::vector<fs::path> kept;
    for (const fs::path& line : pathLines(text.bytes)) {
        fs::path candidate = entryPath(line, path.parent_path());
        std::error_code error;
        if (fs::exists(fs::status(candidate, error))) kept.push_back(std::move(candidate));
    }
    addPaths(kept, true);
    return true;
}

}  // namespace velm
