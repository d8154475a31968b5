// The music library: the music folders and one entry per audio file found in them, published as an
// immutable snapshot (a shared pointer swapped under the mutex, with a generation counter readers
// compare), kept in "library.tsv" in the data folder and refreshed by a background scan.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <stop_token>
#include <thread>
#include <vector>

#include "library/LibraryTrack.h"

namespace velm {

class Library {
public:
    using Snapshot = std::shared_ptr<const std::vector<LibraryTrack>>;

    // One measured file; size and mtime as picked, so the gain lands only on that version of the file.
    struct Result {
        std::filesystem::path path;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        float gain = 0;  // dB
    };

    // A play of a file no scan has listed yet, kept until a scan that started after it has published.
    struct PendingPlay {
        std::filesystem::path path;
        double time = 0;               // Unix seconds of the play
        std::uint64_t scanSerial = 0;  // scansStarted when it was played
    };

    // A listed folder and the place it leads to once every link is followed.
    struct FolderPlace {
        std::filesystem::path folder;  // as listed, without a trailing separator
        std::filesystem::path place;
    };

    // Loads library.tsv from the data folder (on the calling thread) and starts the saving worker.
    explicit Library(std::filesystem::path dataDirectory);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // Stops and joins the measuring, the scan and the saving worker, then saves on the calling thread.
    ~Library();

    void load();
    // Writes library.tsv now when something changed; a failed write keeps the change pending and warns.
    // Saves are one at a time, each with the newest content, so an older text never lands last.
    void save();
    // Has the library's worker save() soon and returns at once: the UI thread's way to save, since
    // formatting and syncing 20,000 tracks takes tens of milliseconds. Any thread.
    void requestSave();
    // Waits until no requested save is waiting or running; false when `limit` passed first.
    bool waitForSaves(std::chrono::milliseconds limit);
    Snapshot snapshot() const;

    // Folder changes start a scan. A folder that is listed already, also under another name that leads
    // to the same place (a link), changes nothing: false.
    bool addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);
    // One more play of the entry for this file: the one with this path, else the one a listed folder
    // reaches the file under (through a link). A file no scan has listed yet is counted when a scan
    // lists it; a scan that started after the play and does not list it drops the play.
    void recordPlay(const std::filesystem::path& path);
    // Reads the file's tags again (after a tag edit), keeping its statistics; nothing for an unknown path.
    void refreshTrack(const std::filesystem::path& path);
    std::filesystem::path backupDir() const;

    // Named playlists: one M3U file per name in "playlists" in the data folder.
    std::filesystem::path playlistFile(const std::string& name) const;
    std::vector<std::string> playlistNames() const;
    // The entries in file order; a relative one counts from the playlists folder (Playlist::entryPath).
    std::vector<std::filesystem::path> loadPlaylist(const std::string& name) const;
    // Replaces the file whole, so a failed write keeps the old playlist.
    bool savePlaylist(const std::string& name, const std::vector<std::filesystem::path>& paths) const;
    // False when anything is at the new name already (also a name that maps to the same file).
    bool renamePlaylist(const std::string& oldName, const std::string& newName) const;

    // Starts a scan of the folders, or marks that one more must follow the running one.
    void rescan();

    // Loudness measuring of the tracks without a gain; switching it off stops a running pass.
    void setMeasureLoudness(bool on);
    // Starts a measuring pass when measuring is on, no scan runs, no pass runs and a track lacks a gain.
    void startMeasuring();

    std::filesystem::path dataDir;
    mutable std::mutex mutex;                    // guards folders, tracks and dirty
    std::vector<std::filesystem::path> folders;  // in the order they were added
    Snapshot tracks;                             // never null; sorted by path after a scan
    std::atomic<std::uint64_t> generation{0};    // one step after every publication
    std::atomic<bool> scanning{false};
    std::atomic<std::int32_t> scannedFiles{0};
    bool dirty = false;                          // library.tsv needs writing
    bool rescanAgain = true;                     // a scan is wanted (the first update scans)
    std::chrono::steady_clock::time_point lastScan;
    std::jthread scanThread;
    std::jthread measureThread;
    bool measureLoudness = false;
    std::atomic<std::int32_t> toMeasure{0};  // tracks left in the running pass; 0 when none runs
    std::chrono::steady_clock::time_point nextMeasure{};
    std::uint64_t scansStarted = 0;         // guarded by mutex
    std::vector<PendingPlay> pendingPlays;  // guarded by mutex; oldest first, at most kMaxPendingPlays
    // The places of the folders the last scan walked (guarded by mutex): a play under another name is
    // matched without asking the file system about every folder on the playing thread.
    std::vector<FolderPlace> folderPlaces;
    static constexpr std::size_t kMaxPendingPlays = 256;

private:
    // The scan thread: walks the folders, keeps unchanged entries, reads new and changed files and
    // publishes the sorted result unless stopped.
    void scan(std::stop_token stop, std::vector<std::filesystem::path> scanFolders, Snapshot previous,
              std::uint64_t serial);
    // Replaces the snapshot with `next` and marks the file dirty; the caller holds the mutex.
    void publishLocked(std::vector<LibraryTrack> next);
    // One more play at `time` of the entry with exactly this path; false when there is none. Holds the mutex.
    bool countPlayLocked(const std::filesystem::path& path, double time);
    // Names of played files under the listed folders, by the played path's bytes.
    using OtherNames = std::unordered_map<std::string, std::vector<std::filesystem::path>>;
    // Counts the pending plays of files that `next` (sorted, from scan number `serial`) lists, and drops
    // those this scan should have found. Holds the mutex.
    void settlePendingPlaysLocked(std::vector<LibraryTrack>& next, const OtherNames& otherNames, std::uint64_t serial);
    // The saving worker: one save() after each burst of requests.
    void saveLoop(std::stop_token stop);
    // The measuring thread: one file after the other at background priority.
    void measure(std::stop_token stop);
    // Puts the gains into the matching entries and publishes; empties `results`.
    void flush(std::vector<Result>& results);
    // Whether the track still lacks a gain and has not failed to measure in this run; holds the mutex.
    bool needsMeasuringLocked(const LibraryTrack& track) const;

    // Files that could not be decoded or held no complete block, by path, size and time: skipped
    // until the program runs again or the file changes. Guarded by mutex.
    std::unordered_set<std::string> unmeasurable;
    std::mutex saveMutex;  // held for a whole save()
    std::mutex saveRequestMutex;  // guards saveWanted and saveBusy
    std::condition_variable_any saveRequests;  // wakes the worker
    std::condition_variable saveDone;          // the worker went idle
    bool saveWanted = false;
    bool saveBusy = false;
    std::jthread saveThread;  // last: starts when everything it uses exists
};

}  // namespace velm
