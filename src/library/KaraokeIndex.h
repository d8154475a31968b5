// Which library tracks have synchronised lyrics: a worker goes through the library and asks the
// lyrics lookup for every track not checked yet (locally, and online when allowed, at most one
// request per 1.2 s), and keeps the results in "karaoke.txt", written in batches (every 25 results,
// 5 s after the oldest unwritten one, and when the queue is done).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library/Library.h"
#include "online/WebDocument.h"

namespace velm {

class KaraokeIndex {
public:
    struct Entry {
        bool found = false;          // synchronised lyrics with at least one line exist
        bool checkedOnline = false;  // a check was made while online lookups were allowed
        double time = 0;             // Unix seconds of the last check or mark
    };

    struct Job {
        std::filesystem::path path;
        std::string artist;
        std::string title;
        std::string album;
        double duration = 0;
    };

    struct Progress {
        std::int32_t checked = 0;  // library paths with an entry
        std::int32_t total = 0;    // library paths
        std::int32_t found = 0;    // of those, with synchronised lyrics
        bool busy = false;
    };

    using Entries = std::map<std::filesystem::path, Entry>;

    // The entries of a karaoke.txt text (empty for another kind of file); damaged lines are skipped.
    static Entries parseFile(std::string_view text);
    // The file text of these entries, in map order; a path with a line break is written as a "file:" URL.
    static std::string formatFile(const Entries& entries);

    // Loads the file and starts the worker, which waits for the first update.
    KaraokeIndex(std::filesystem::path indexFile, std::filesystem::path lyricsCache);
    KaraokeIndex(const KaraokeIndex&) = delete;
    KaraokeIndex& operator=(const KaraokeIndex&) = delete;
    // Stops the worker (also a running lookup or pause) and writes what is pending.
    ~KaraokeIndex();
    // Writes the results not yet in the file now, without waiting for the worker's lookup.
    void flush();

    // Every frame: rebuilds the queue when the library or a flag changed.
    void update(const Library& library, bool enabledNow, bool onlineNow);
    bool has(const std::filesystem::path& path) const;
    // The result of the player's own lyrics request for the playing file.
    void mark(const std::filesystem::path& path, bool found);
    Progress progress() const;

    std::filesystem::path file;
    std::filesystem::path cacheDir;
    mutable std::mutex mutex;  // guards everything below but the atomics
    std::condition_variable wake;
    Entries entries;
    std::vector<Job> jobs;  // the worker takes the last one
    std::vector<std::filesystem::path> paths;
    bool enabled = false;
    bool online = false;
    bool working = false;
    std::int32_t pendingChanges = 0;
    std::optional<std::chrono::steady_clock::time_point> firstPending;  // of the oldest unwritten change
    std::uint64_t lastGeneration = std::numeric_limits<std::uint64_t>::max();
    bool lastEnabled = false;
    bool lastOnline = false;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> stop{false};
    std::thread worker;

protected:
    // The same against the given lyrics database.
    KaraokeIndex(std::filesystem::path indexFile, std::filesystem::path lyricsCache, WebEndpoint lyricsDatabase);

private:
    void run();
    // Waits the given time; only stop ends it early.
    void pause(std::chrono::milliseconds time);
    void loadFile();
    // Writes the file; a failed write keeps the changes pending. Called with mutex held.
    void saveLocked();
    // Counts one more unwritten change; holds the mutex.
    void notePendingLocked();

    WebEndpoint database;
};

}  // namespace velm
