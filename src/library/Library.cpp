#include "library/Library.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/Log.h"
#include "core/Paths.h"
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
fs::path absoluteFolder(const fs::path& folder) { return folderKey(paths::absoluteNormal(folder)); }

// Where the folder leads once every link is followed; the folder itself when that cannot be told.
fs::path resolvedFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(folder, error);
    return error ? folderKey(folder) : folderKey(resolved);
}

bool isBelow(const fs::path& path, const fs::path& folder) {
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end() && inPath != path.end();
}

bool isBelowAny(const fs::path& path, const std::vector<fs::path>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&path](const fs::path& folder) { return isBelow(path, folder); });
}

std::vector<Library::FolderPlace> placesOf(const std::vector<fs::path>& folders) {
    std::vector<Library::FolderPlace> places;
    for (const fs::path& folder : folders) places.push_back(Library::FolderPlace{folderKey(folder), resolvedFolder(folder)});
    return places;
}

// The names the listed folders give `file` once links are followed on both sides (a folder added
// through a link, a file played through one): one per folder that holds it, in folder order. Looks
// at the file's own path only; the folders' places are known.
std::vector<fs::path> namesInFolders(const fs::path& file, const std::vector<Library::FolderPlace>& places) {
    std::vector<fs::path> names;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (error) return names;
    for (const Library::FolderPlace& listed : places) {
        if (isBelow(resolved, listed.place)) names.push_back(listed.folder / resolved.lexically_relative(listed.place));
    }
    return names;
}

// The entry with exactly this path in a vector sorted by path, or null.
LibraryTrack* findSorted(std::vector<LibraryTrack>& tracks, const fs::path& path) {
    const auto found = std::lower_bound(tracks.begin(), tracks.end(), path,
                                        [](const LibraryTrack& track, const fs::path& key) { return track.path < key; });
    return found != tracks.end() && found->path == path ? &*found : nullptr;
}

// An audio file a scan walked to, under the name that walk gave it.
struct Reached {
    fs::path path;
    FileStamp stamp;
    std::size_t folder = 0;  // index into the scan's folder list
    bool link = false;       // the name is a symbolic link
};

bool knownFile(const FileStamp& stamp) { return stamp.inode != 0; }

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        return std::hash<std::uint64_t>()(id.inode) ^ (std::hash<std::uint64_t>()(id.device) * 0x9E3779B97F4A7C15ULL);
    }
};

// Which of two names of one file the library lists: the one in the earlier folder, then the one that
// is no link, then the smaller path. The same choice whatever order the walks met the names in, so
// the entry and its play count keep their path from scan to scan.
bool preferredName(const Reached& a, const Reached& b) {
    return std::tie(a.folder, a.link, a.path) < std::tie(b.folder, b.link, b.path);
}

// For each reached name, the index of the name its file is listed under (its own for most).
std::vector<std::size_t> listedNames(const std::vector<Reached>& reached) {
    std::unordered_map<FileIdentity, std::size_t, FileIdentityHash> chosen;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (!knownFile(reached[i].stamp)) continue;
        const auto [it, fresh] = chosen.emplace(FileIdentity{reached[i].stamp.device, reached[i].stamp.inode}, i);
        if (!fresh && preferredName(reached[i], reached[it->second])) it->second = i;
    }
    std::vector<std::size_t> listedAs(reached.size());
    for (std::size_t i = 0; i < reached.size(); ++i) {
        listedAs[i] = knownFile(reached[i].stamp) ? chosen.at(FileIdentity{reached[i].stamp.device, reached[i].stamp.inode}) : i;
    }
    return listedAs;
}

// The statistics an entry under another name of the same file had (libraries of earlier versions list
// a file once per name, each with the plays made under that name).
void takeStatistics(LibraryTrack& into, const LibraryTrack& other) {
    into.playCount += other.playCount;
    into.lastPlayed = std::max(into.lastPlayed, other.lastPlayed);
    if (other.added > 0 && (into.added <= 0 || other.added < into.added)) into.added = other.added;
}

}  // namespace

Library::Library(fs::path dataDirectory)
    : dataDir(std::move(dataDirectory)), tracks(std::make_shared<const std::vector<LibraryTrack>>()) {
    load();
    saveThread = std::jthread([this](std::stop_token stop) { saveLoop(stop); });
}

Library::~Library() {
    measureThread.request_stop();
    if (measureThread.joinable()) measureThread.join();
    scanThread.request_stop();
    if (scanThread.joinable()) scanThread.join();
    saveThread.request_stop();  // a requested save still runs first
    if (saveThread.joinable()) saveThread.join();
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

void Library::requestSave() {
    {
        std::lock_guard lock(saveRequestMutex);
        saveWanted = true;
    }
    saveRequests.notify_one();
}

void Library::saveLoop(std::stop_token stop) {
    batchThreadPriority();
    std::unique_lock lock(saveRequestMutex);
    // Requests that come while a save runs make one more save, which takes the newest content.
    while (saveRequests.wait(lock, stop, [this] { return saveWanted; })) {
        saveWanted = false;
        saveBusy = true;
        lock.unlock();
        save();
        lock.lock();
        saveBusy = false;
        saveDone.notify_all();
    }
}

bool Library::waitForSaves(std::chrono::milliseconds limit) {
    std::unique_lock lock(saveRequestMutex);
    return saveDone.wait_for(lock, limit, [this] { return !saveWanted && !saveBusy; });
}

Library::Snapshot Library::snapshot() const {
    std::lock_guard lock(mutex);
    return tracks;
}

bool Library::addFolder(const fs::path& folder) {
    // Stored absolute and normalised, as the user named it (a link stays a link, so it follows when
    // it is pointed elsewhere): a relative entry names another folder when the program starts
    // elsewhere. Compared by where it leads: "music/" beside "music", or a link to a listed folder,
    // is that folder again.
    const fs::path key = absoluteFolder(folder);
    const fs::path place = resolvedFolder(key);
    std::vector<fs::path> listed;
    {
        std::lock_guard lock(mutex);
        listed = folders;
    }
    // Folders change on this thread only: the copy stays true while the file system is asked.
    for (const FolderPlace& other : placesOf(listed)) {
        if (other.folder == key || other.place == place) return false;
    }
    {
        std::lock_guard lock(mutex);
        folders.push_back(key);
        dirty = true;
    }
    rescan();
    return true;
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

bool Library::countPlayLocked(const fs::path& path, double time) {
    const auto found = std::find_if(tracks->begin(), tracks->end(), [&path](const LibraryTrack& t) { return t.path == path; });
    if (found == tracks->end()) return false;
    std::vector<LibraryTrack> next = *tracks;
    LibraryTrack& track = next[static_cast<std::size_t>(found - tracks->begin())];
    ++track.playCount;
    track.lastPlayed = time;
    publishLocked(std::move(next));
    return true;
}

void Library::recordPlay(const fs::path& played) {
    const fs::path path = paths::absoluteNormal(played);
    const double now = unixNow();
    std::vector<FolderPlace> places;
    {
        std::lock_guard lock(mutex);
        if (countPlayLocked(path, now)) return;
        places = folderPlaces;
    }
    const std::vector<fs::path> names = namesInFolders(path, places);  // file access: not under the lock
    std::lock_guard lock(mutex);
    for (const fs::path& name : names) {
        if (countPlayLocked(name, now)) return;
    }
    // On a first start the play begins before the scan of the new folder has listed the file.
    if (pendingPlays.size() >= kMaxPendingPlays) pendingPlays.erase(pendingPlays.begin());
    pendingPlays.push_back(PendingPlay{path, now, scansStarted});
}

void Library::settlePendingPlaysLocked(std::vector<LibraryTrack>& next, const OtherNames& otherNames, std::uint64_t serial) {
    std::erase_if(pendingPlays, [&](const PendingPlay& play) {
        LibraryTrack* entry = findSorted(next, play.path);
        if (const auto names = otherNames.find(play.path.native()); entry == nullptr && names != otherNames.end()) {
            for (const fs::path& name : names->second) entry = entry != nullptr ? entry : findSorted(next, name);
        }
        if (entry == nullptr) return play.scanSerial < serial;  // this scan walked the folders after the play
        ++entry->playCount;
        entry->lastPlayed = std::max(entry->lastPlayed, play.time);
        return true;
    });
}

void Library::refreshTrack(const fs::path& edited) {
    const fs::path path = paths::absoluteNormal(edited);  // "--edit-tags" takes the path as typed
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
    const fs::path file = playlistFile(name);
    const std::optional<std::string> text = readWholeFile(file);
    if (!text) return paths;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        paths.push_back(Playlist::entryPath(fs::path(std::string(line)), file.parent_path()));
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
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex);
        scanFolders = folders;
        previous = tracks;
        serial = ++scansStarted;
    }
    scanThread = std::jthread([this, scanFolders = std::move(scanFolders), previous = std::move(previous), serial](
                                  std::stop_token stop) mutable { scan(stop, std::move(scanFolders), std::move(previous), serial); });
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
            requestSave();  // a batch of measurements survives a crash
            lastFlush = std::chrono::steady_clock::now();
        }
    }
    flush(results);
    requestSave();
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

void Library::scan(std::stop_token stop, std::vector<fs::path> scanFolders, Snapshot previous, std::uint64_t serial) {
    std::unordered_map<std::string, const LibraryTrack*> previousByPath;
    for (const LibraryTrack& track : *previous) previousByPath.emplace(track.path.native(), &track);
    const auto previousEntry = [&previousByPath](const fs::path& path) -> const LibraryTrack* {
        const auto found = previousByPath.find(path.native());
        return found == previousByPath.end() ? nullptr : found->second;
    };
    std::vector<FolderPlace> places = placesOf(scanFolders);
    std::unordered_set<std::string> seen;
    std::vector<Reached> reached;
    reached.reserve(previous->size());
    std::vector<fs::path> walked;    // folders walked to their end and holding audio files
    std::vector<fs::path> unwalked;  // folders that could not be opened, broke off or came back empty
    for (std::size_t folderIndex = 0; folderIndex < scanFolders.size(); ++folderIndex) {
        const fs::path& folder = scanFolders[folderIndex];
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
            std::error_code linkError;
            reached.push_back(Reached{it->path(), fileStamp(it->path()), folderIndex, it->is_symlink(linkError)});
        }
        // An unplugged disk or a share that is down often shows as a missing or empty mount point:
        // its entries stay until the folder can be walked again.
        (error || found == 0 ? unwalked : walked).push_back(folderKey(folder));
    }

    // One entry per file, also when links or nested folders reach it under several names.
    const std::vector<std::size_t> listedAs = listedNames(reached);
    std::vector<LibraryTrack> next;
    next.reserve(reached.size());
    std::vector<std::size_t> entryOf(reached.size());
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (listedAs[i] != i) continue;
        if (stop.stop_requested()) {
            scanning = false;
            return;
        }
        const Reached& file = reached[i];
        const LibraryTrack* before = previousEntry(file.path);
        if (before != nullptr && before->size == file.stamp.size && before->mtime == file.stamp.mtime) {
            next.push_back(*before);
        } else {
            LibraryTrack track = readTrack(file.path, file.stamp);
            if (before != nullptr) {
                track.added = before->added;
                track.playCount = before->playCount;
                track.lastPlayed = before->lastPlayed;
            } else {
                track.added = unixNow();
            }
            next.push_back(std::move(track));
        }
        entryOf[i] = next.size() - 1;
        ++scannedFiles;
    }
    for (std::size_t i = 0; i < reached.size(); ++i) {
        const LibraryTrack* other = listedAs[i] != i ? previousEntry(reached[i].path) : nullptr;
        if (other != nullptr) takeStatistics(next[entryOf[listedAs[i]]], *other);
    }
    for (const LibraryTrack& track : *previous) {
        if (!seen.contains(track.path.native()) && isBelowAny(track.path, unwalked) && !isBelowAny(track.path, walked)) {
            seen.insert(track.path.native());
            next.push_back(track);
        }
    }
    std::sort(next.begin(), next.end(), [](const LibraryTrack& a, const LibraryTrack& b) { return a.path < b.path; });

    // Plays of files no scan had listed: their names under the folders are looked up without the lock.
    std::vector<PendingPlay> waiting;
    {
        std::lock_guard lock(mutex);
        waiting = pendingPlays;
    }
    OtherNames otherNames;
    for (const PendingPlay& play : waiting) {
        if (findSorted(next, play.path) == nullptr) otherNames.emplace(play.path.native(), namesInFolders(play.path, places));
    }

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
        settlePendingPlaysLocked(next, otherNames, serial);
        folderPlaces = std::move(places);
        tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(next));
        dirty = true;
        count = tracks->size();
    }
    ++generation;
    scanning = false;
    log::info("Bibliothek: {} Titel", count);
    // On disk soon, so a crash after the scan does not cost the whole walk; written by the saving
    // worker, so that a UI thread starting the next scan does not wait for this thread's write.
    requestSave();
}

}  // namespace velm
