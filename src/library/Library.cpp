#include "library/Library.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/Log.h"
#include "core/ReadFile.h"
#include "core/ReplaceFile.h"
#include "core/StoreFile.h"
#include "library/BackgroundPriority.h"
#include "library/FileStamp.h"
#include "library/LibraryFile.h"
#include "library/LoudnessMeter.h"
#include "library/TagReader.h"
#include "playback/AudioDecoding.h"
#include "playback/Playlist.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "library.tsv";
constexpr std::string_view kLibraryHeader = "#Velmoria-Library";  // any version
constexpr std::size_t kMaxLibraryBytes = std::size_t{1} << 30;
constexpr std::string_view kLibraryName = "Bibliothek";
constexpr const char* kBackupFolder = "tag-backups";
constexpr const char* kPlaylistFolder = "playlists";
constexpr std::string_view kPlaylistExtension = ".m3u8";
constexpr std::string_view kPlaylistHeader = "#EXTM3U\n";
constexpr double kTargetLoudness = -18;
constexpr double kMinGain = -30;
constexpr double kMaxGain = 20;
constexpr std::size_t kFlushResults = 20;
constexpr auto kFlushInterval = std::chrono::seconds(30);

std::string versionKey(const fs::path& path, std::uint64_t size, std::int64_t mtime) {
    return path.native() + '\0' + std::to_string(size) + ':' + std::to_string(mtime);
}

double unixNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1e6;
}

LibraryTrack readTrack(const fs::path& path, const FileStamp& stamp) {
    LibraryTrack track;
    track.path = path;
    track.tags = readTags(path);
    track.mtime = stamp.mtime;
    track.size = stamp.size;
    return track;
}

// The folder as a list of components without a trailing empty one ("a/b/" is "a/b").
fs::path folderKey(const fs::path& folder) {
    fs::path key = folder.lexically_normal();
    if (key.has_relative_path() && key.filename().empty()) key = key.parent_path();
    return key;
}

// The folder as an absolute, normalised path; as given when the working folder is unknown.
fs::path absoluteFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    return folderKey(error ? folder : absolute);
}

bool isBelow(const fs::path& path, const fs::path& folder) {
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end() && inPath != path.end();
}

bool isBelowAny(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&path](const fs::path& folder) { return isBelow(path, folder); });
}

}  // namespace

Library::Library(fs::path dataDirectory)
    : dataDir(std::move(dataDirectory)), tracks(std::make_shared<const std::vector<LibraryTrack>>()) {
    load();
}

Library::~Library() {
    measureThread.request_stop();
    if (measureThread.joinable()) measureThread.join();
    scanThread.request_stop();
    if (scanThread.joinable()) scanThread.join();
    save();
}

void Library::load() {
    const fs::path file = dataDir / kLibraryFile;
    const StoreText text = readStoreFile(file, kMaxLibraryBytes, kLibraryName);
    if (!text.found) return;
    LibraryFileContent content = parseLibraryFile(text.bytes);
    // Text that is no library at all would be replaced by an empty one at the next save.
    if (content.folders.empty() && content.tracks.empty() && !text.bytes.starts_with(kLibraryHeader) &&
        text.bytes.find_first_not_of(" \t\r\n") != std::string::npos) {
        setStoreAside(file, kLibraryName, "keine Bibliotheksdatei");
        return;
    }
    std::lock_guard lock(mutex);
    folders = std::move(content.folders);
    tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(content.tracks));
    ++generation;
}

void Library::save() {
    if (storeProtected(dataDir / kLibraryFile)) return;  // unusable and not set aside: left as it is
    // One write at a time: the scan and the measuring save from their threads, and an older text must
    // never be renamed into place after a newer one.
    std::lock_guard saving(saveMutex);
    std::string text;
    {
        std::lock_guard lock(mutex);
        if (!dirty) return;
        text = formatLibraryFile(folders, *tracks);
        dirty = false;
    }
    std::error_code error;
    fs::create_directories(dataDir, error);
    const fs::path file = dataDir / kLibraryFile;
    if (replaceFile(file, text)) return;
    // The changes are still only in memory: the next save must try again.
    {
        std::lock_guard lock(mutex);
        dirty = true;
    }
    log::warn("Bibliothek konnte nicht gespeichert werden: {}", file.string());
}

Library::Snapshot Library::snapshot() const {
    std::lock_guard lock(mutex);
    return tracks;
}

void Library::addFolder(const fs::path& folder) {
    // Stored absolute and normalised: a relative entry names another folder when the program starts
    // elsewhere, and "music/" beside "music" would list every file twice.
    const fs::path key = absoluteFolder(folder);
    {
        std::lock_guard lock(mutex);
        const auto same = [&key](const fs::path& listed) { return folderKey(listed) == key; };
        if (std::any_of(folders.begin(), folders.end(), same)) return;
        folders.push_back(key);
        dirty = true;
    }
    rescan();
}

void Library::removeFolder(const fs::path& folder) {
    const fs::path key = absoluteFolder(folder);
    {
        std::lock_guard lock(mutex);
        std::erase_if(folders, [&](const fs::path& listed) { return listed == folder || folderKey(listed) == key; });
        dirty = true;
    }
    rescan();
}

void Library::publishLocked(std::vector<LibraryTrack> next) {
    tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
    dirty = true;
    ++generation;
}

void Library::recordPlay(const fs::path& path) {
    std::lock_guard lock(mutex);
    const auto found = std::find_if(tracks->begin(), tracks->end(), [&path](const LibraryTrack& t) { return t.path == path; });
    if (found == tracks->end()) return;
    std::vector<LibraryTrack> next = *tracks;
    LibraryTrack& track = next[static_cast<std::size_t>(found - tracks->begin())];
    ++track.playCount;
    track.lastPlayed = unixNow();
    publishLocked(std::move(next));
}

void Library::refreshTrack(const fs::path& path) {
    LibraryTrack fresh = readTrack(path, fileStamp(path));
    std::lock_guard lock(mutex);
    const auto found = std::find_if(tracks->begin(), tracks->end(), [&path](const LibraryTrack& t) { return t.path == path; });
    if (found == tracks->end()) return;
    fresh.added = found->added;
    fresh.playCount = found->playCount;
    fresh.lastPlayed = found->lastPlayed;
    std::vector<LibraryTrack> next = *tracks;
    next[static_cast<std::size_t>(found - tracks->begin())] = std::move(fresh);
    publishLocked(std::move(next));
}

fs::path Library::backupDir() const { return dataDir / kBackupFolder; }

fs::path Library::playlistFile(const std::string& name) const {
    std::string file = name;
    for (char& c : file) {
        if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    while (!file.empty() && (file.back() == ' ' || file.back() == '.')) file.pop_back();
    if (file.empty()) file = "Playlist";
    return dataDir / kPlaylistFolder / (file + std::string(kPlaylistExtension));
}

std::vector<std::string> Library::playlistNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dataDir / kPlaylistFolder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == kPlaylistExtension) names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> Library::loadPlaylist(const std::string& name) const {
    std::vector<fs::path> paths;
    const std::optional<std::string> text = readWholeFile(playlistFile(name));
    if (!text) return paths;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        paths.emplace_back(std::string(line));
    }
    return paths;
}

bool Library::savePlaylist(const std::string& name, const std::vector<fs::path>& paths) const {
    std::error_code error;
    fs::create_directories(dataDir / kPlaylistFolder, error);
    std::string text(kPlaylistHeader);
    for (const fs::path& path : paths) {
        text += path.string();
        text += '\n';
    }
    return replaceFile(playlistFile(name), text);
}

bool Library::renamePlaylist(const std::string& oldName, const std::string& newName) const {
    const fs::path from = playlistFile(oldName);
    const fs::path to = playlistFile(newName);
    // RENAME_NOREPLACE refuses an existing name atomically, so a playlist that appears meanwhile is
    // not replaced; file systems without it get the check and the plain rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    std::error_code error;
    if (fs::exists(fs::symlink_status(to, error)) || error) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void Library::rescan() {
    if (scanning) {
        rescanAgain = true;
        return;
    }
    rescanAgain = false;
    lastScan = std::chrono::steady_clock::now();
    scanning = true;
    scannedFiles = 0;
    std::vector<fs::path> scanFolders;
    Snapshot previous;
    {
        std::lock_guard lock(mutex);
        scanFolders = folders;
        previous = tracks;
    }
    scanThread = std::jthread([this, scanFolders = std::move(scanFolders), previous = std::move(previous)](
                                  std::stop_token stop) mutable { scan(stop, std::move(scanFolders), std::move(previous)); });
}

void Library::setMeasureLoudness(bool on) {
    if (on == measureLoudness) return;
    measureLoudness = on;
    if (on) return;
    measureThread.request_stop();
    if (measureThread.joinable()) measureThread.join();
}

bool Library::needsMeasuringLocked(const LibraryTrack& track) const {
    return !track.tags.trackGain && !track.measuredGain &&
           !unmeasurable.contains(versionKey(track.path, track.size, track.mtime));
}

void Library::startMeasuring() {
    if (!measureLoudness || scanning) return;
    if (measureThread.joinable()) {
        if (toMeasure != 0) return;
        measureThread.request_stop();
        measureThread.join();
    }
    std::int32_t count = 0;
    {
        std::lock_guard lock(mutex);
        for (const LibraryTrack& track : *tracks) count += needsMeasuringLocked(track) ? 1 : 0;
    }
    toMeasure = count;
    if (count > 0) measureThread = std::jthread([this](std::stop_token stop) { measure(stop); });
}

void Library::measure(std::stop_token stop) {
    lowerThreadPriority();
    std::vector<Result> results;
    auto lastFlush = std::chrono::steady_clock::now();
    const Snapshot own = snapshot();
    int measured = 0;
    for (const LibraryTrack& track : *own) {
        if (stop.stop_requested() || scanning) break;
        {
            std::lock_guard lock(mutex);
            if (!needsMeasuringLocked(track)) continue;
        }
        std::unique_ptr<LoudnessMeter> meter;
        std::uint32_t rate = 0;
        std::uint32_t channels = 0;
        const bool decoded = decodeAudioFile(
            track.path, rate, channels,
            [&meter](unsigned formatRate, unsigned formatChannels) {
                meter = std::make_unique<LoudnessMeter>(formatRate, formatChannels);
            },
            [&meter, &stop](const float* frames, std::size_t count) {
                if (stop.stop_requested()) return false;
                if (meter) meter->add(frames, count);
                return true;
            },
            0, 0, 0, 0);
        if (stop.stop_requested()) break;
        --toMeasure;
        // A file that does not decode or is shorter than one block has no loudness to go by: no gain
        // is better than a made-up one. It is tried again after a restart or when it changes.
        if (!decoded || meter == nullptr || meter->blockPowers.empty()) {
            std::lock_guard lock(mutex);
            unmeasurable.insert(versionKey(track.path, track.size, track.mtime));
            continue;
        }
        const double gain = std::clamp(kTargetLoudness - meter->integratedLoudness(), kMinGain, kMaxGain);
        results.push_back(Result{track.path, track.size, track.mtime, static_cast<float>(gain)});
        ++measured;
        if (results.size() >= kFlushResults || std::chrono::steady_clock::now() - lastFlush > kFlushInterval) {
            flush(results);
            save();  // a batch of measurements survives a crash
            lastFlush = std::chrono::steady_clock::now();
        }
    }
    flush(results);
    save();
    if (measured > 0) log::info("Lautstärke-Ausgleich: {} Titel gemessen", measured);
    toMeasure = 0;
}

void Library::flush(std::vector<Result>& results) {
    std::lock_guard lock(mutex);
    if (results.empty()) return;
    std::vector<LibraryTrack> next = *tracks;
    for (const Result& result : results) {
        const auto found = std::lower_bound(next.begin(), next.end(), result.path,
                                            [](const LibraryTrack& track, const fs::path& path) { return track.path < path; });
        if (found != next.end() && found->path == result.path && found->size == result.size && found->mtime == result.mtime) {
            found->measuredGain = result.gain;
        }
    }
    publishLocked(std::move(next));
    results.clear();
}

void Library::scan(std::stop_token stop, std::vector<fs::path> scanFolders, Snapshot previous) {
    std::unordered_map<std::string, const LibraryTrack*> previousByPath;
    for (const LibraryTrack& track : *previous) previousByPath.emplace(track.path.native(), &track);
    std::unordered_set<std::string> seen;
    std::vector<LibraryTrack> next;
    next.reserve(previous->size());
    std::vector<fs::path> walked;    // folders walked to their end and holding audio files
    std::vector<fs::path> unwalked;  // folders that could not be opened, broke off or came back empty
    for (const fs::path& folder : scanFolders) {
        std::size_t found = 0;
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (stop.stop_requested()) {
                scanning = false;
                return;
            }
            std::error_code typeError;
            if (!Playlist::isSupportedAudio(it->path()) || !it->is_regular_file(typeError)) continue;
            ++found;
            if (!seen.insert(it->path().native()).second) continue;
            const FileStamp stamp = fileStamp(it->path());
            const auto before = previousByPath.find(it->path().native());
            if (before != previousByPath.end() && before->second->size == stamp.size && before->second->mtime == stamp.mtime) {
                next.push_back(*before->second);
            } else {
                LibraryTrack track = readTrack(it->path(), stamp);
                if (before != previousByPath.end()) {
                    track.added = before->second->added;
                    track.playCount = before->second->playCount;
                    track.lastPlayed = before->second->lastPlayed;
                } else {
                    track.added = unixNow();
                }
                next.push_back(std::move(track));
            }
            ++scannedFiles;
        }
        // An unplugged disk or a share that is down often shows as a missing or empty mount point:
        // its entries stay until the folder can be walked again.
        (error || found == 0 ? unwalked : walked).push_back(folderKey(folder));
    }
    for (const LibraryTrack& track : *previous) {
        if (!seen.contains(track.path.native()) && isBelowAny(track.path, unwalked) && !isBelowAny(track.path, walked)) {
            seen.insert(track.path.native());
            next.push_back(track);
        }
    }
    std::sort(next.begin(), next.end(), [](const LibraryTrack& a, const LibraryTrack& b) { return a.path < b.path; });

    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        std::unordered_map<std::string, const LibraryTrack*> live;
        for (const LibraryTrack& track : *tracks) live.emplace(track.path.native(), &track);
        // Plays recorded while the scan ran are in the live snapshot only.
        for (LibraryTrack& track : next) {
            const auto current = live.find(track.path.native());
            if (current == live.end()) continue;
            track.playCount = std::max(track.playCount, current->second->playCount);
            track.lastPlayed = std::max(track.lastPlayed, current->second->lastPlayed);
        }
        tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
        dirty = true;
        count = tracks->size();
    }
    ++generation;
    scanning = false;
    log::info("Bibliothek: {} Titel", count);
    // Written at once, so a crash after the scan does not cost the whole walk. After `scanning` clears: a
    // folder change meanwhile starts its scan now (joining this thread) instead of waiting for the next one.
    save();
}

}  // namespace velm
