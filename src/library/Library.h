// The music library: the music folders and one entry per audio file found in them, published as an
// immutable snapshot (a shared pointer swapped under the mutex, with a generation counter readers
// compare), kept in "library.tsv" in the data folder and refreshed by a background scan.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

    // Loads library.tsv from the data folder (on the calling thread).
    explicit Library(std::filesystem::path dataDirectory);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // Stops and joins the measuring and the scan, then saves.
    ~Library();

    void load();
    // Writes library.tsv when something changed; a failed write keeps the change pending and warns.
    // Any thread: the scan saves when it publishes, the measuring after each batch.
    void save();
    Snapshot snapshot() const;

    // Folder changes start a scan; an already listed folder changes nothing.
    void addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);
    // One more play of the entry with this path; nothing for an unknown path.
    void recordPlay(const std::filesystem::path& path);
    // Reads the file's tags again (after a tag edit), keeping its statistics; nothing for an unknown path.
    void refreshTrack(const std::filesystem::path& path);
    std::filesystem::path backupDir() const;

    // Named playlists: one M3U file per name in "playlists" in the data folder.
    std::filesystem::path playlistFile(const std::string& name) const;
    std::vector<std::string> playlistNames() const;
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

private:
    // The scan thread: walks the folders, keeps unchanged entries, reads new and changed files and
    // publishes the sorted result unless stopped.
    void scan(std::stop_token stop, std::vector<std::filesystem::path> scanFolders, Snapshot previous);
    // Replaces the snapshot with `next` and marks the file dirty; the caller holds the mutex.
    void publishLocked(std::vector<LibraryTrack> next);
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
};

}  // namespace velm
