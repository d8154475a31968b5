#include "library/Library.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/Log.h"
#include "core/ReplaceFile.h"
#include "library/FileStamp.h"
#include "library/LibraryFile.h"
#include "library/TagReader.h"
#include "playback/Playlist.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "library.tsv";
constexpr const char* kBackupFolder = "tag-backups";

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

std::string readWholeFile(const fs::path& path, bool& opened) {
    std::ifstream in(path, std::ios::binary);
    opened = static_cast<bool>(in);
    return opened ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

// The folder as a list of components without a trailing empty one ("a/b/" is "a/b").
fs::path folderKey(const fs::path& folder) {
    fs::path key = folder.lexically_normal();
    if (key.has_relative_path() && key.filename().empty()) key = key.parent_path();
    return key;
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
    scanThread.request_stop();
    if (scanThread.joinable()) scanThread.join();
    save();
}

void Library::load() {
    bool opened = false;
    const std::string text = readWholeFile(dataDir / kLibraryFile, opened);
    if (!opened) return;
    LibraryFileContent content = parseLibraryFile(text);
    std::lock_guard lock(mutex);
    folders = std::move(content.folders);
    tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(content.tracks));
    ++generation;
}

void Library::save() {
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
    {
        std::lock_guard lock(mutex);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) return;
        folders.push_back(folder);
        dirty = true;
    }
    rescan();
}

void Library::removeFolder(const fs::path& folder) {
    {
        std::lock_guard lock(mutex);
        std::erase(folders, folder);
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

void Library::scan(std::stop_token stop, std::vector<fs::path> scanFolders, Snapshot previous) {
    std::unordered_map<std::string, const LibraryTrack*> previousByPath;
    for (const LibraryTrack& track : *previous) previousByPath.emplace(track.path.native(), &track);
    std::unordered_set<std::string> seen;
    std::vector<LibraryTrack> next;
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
            if (!it->is_regular_file(typeError) || !Playlist::isSupportedAudio(it->path())) continue;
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
}

}  // namespace velm
