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
#include <stop_token>
#include <thread>
#include <vector>

#include "library/LibraryTrack.h"

namespace velm {

class Library {
public:
    using Snapshot = std::shared_ptr<const std::vector<LibraryTrack>>;

    // Loads library.tsv from the data folder (on the calling thread).
    explicit Library(std::filesystem::path dataDirectory);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // Stops and joins the scan, then saves.
    ~Library();

    void load();
    // Writes library.tsv when something changed; a failed write keeps the change pending and warns.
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

    // Starts a scan of the folders, or marks that one more must follow the running one.
    void rescan();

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

private:
    // The scan thread: walks the folders, keeps unchanged entries, reads new and changed files and
    // publishes the sorted result unless stopped.
    void scan(std::stop_token stop, std::vector<std::filesystem::path> scanFolders, Snapshot previous);
    // Replaces the snapshot with `next` and marks the file dirty; the caller holds the mutex.
    void publishLocked(std::vector<LibraryTrack> next);
};

}  // namespace velm
