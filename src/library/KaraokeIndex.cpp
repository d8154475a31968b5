/*
 * Fills a map from track path to lyrics result on a worker thread and stores it as a tab-separated
 * text file. `update` compares the library with the map and hands the worker a fresh queue; `run`
 * takes one job at a time, looks it up with the mutex released, then records the result and raises
 * `generation`. `mark` writes into the same map from outside, while `has` and `progress` read it.
 * Unwritten changes are counted in `pendingChanges`, which decides when `saveLocked` rewrites the
 * whole file. The file has to be loaded before the worker starts, and the worker joined before the
 * last flush.
 */
#include "library/KaraokeIndex.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "core/Log.h"
#include "core/ReplaceFile.h"
#include "core/StoreFile.h"
#include "core/Text.h"
#include "library/LibraryFile.h"
#include "online/LyricsLookup.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "#Velmoria-Karaoke 1";
constexpr std::string_view kAnyVersion = "#Velmoria-Karaoke";
constexpr std::string_view kStoreName = "Karaoke-Liste";  // in the log and the status toast
constexpr double kRecheckSeconds = 30 * 24 * 3600;
constexpr std::int32_t kBatchResults = 25;
constexpr auto kBatchTime = std::chrono::seconds(5);
constexpr std::size_t kMaxIndexBytes = std::size_t{1} << 30;
constexpr auto kOnlinePause = std::chrono::milliseconds(1200);
constexpr auto kFailurePause = std::chrono::seconds(60);
constexpr double kLargestTime = 9e18;  // beyond this no integer holds the time

// Wall-clock time, because the value is stored in the file and compared again in later runs; waits
// and batches use the steady clock instead.
double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Drops the fraction, so 1700000000.9 becomes 1700000000. NaN fails the comparison and gives 0
// like an oversized value, since converting either to an integer would be undefined.
long long wholeSeconds(double time) { return std::fabs(time) < kLargestTime ? static_cast<long long>(time) : 0; }

}  // namespace

KaraokeIndex::KaraokeIndex(fs::path indexFile, fs::path lyricsCache)
    : KaraokeIndex(std::move(indexFile), std::move(lyricsCache), detail::lyricsDatabase()) {}

KaraokeIndex::KaraokeIndex(fs::path indexFile, fs::path lyricsCache, WebEndpoint lyricsDatabase)
    : file(std::move(indexFile)), cacheDir(std::move(lyricsCache)), database(std::move(lyricsDatabase)) {
    loadFile();
    // Started in the body rather than the initialiser list: `database` is declared after `worker`
    // and must exist before `run` uses it.
    worker = std::thread([this] { run(); });
}

// `stop` is set under the mutex so that the worker cannot test its wait condition, miss the
// notification and then sleep forever, which would hang the join. The flush comes last because
// `run` returns on stop without writing.
KaraokeIndex::~KaraokeIndex() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    flush();
}

void KaraokeIndex::flush() {
    std::lock_guard lock(mutex);
    if (pendingChanges > 0) saveLocked();
}

// Each line is three tab-ended cells (S or N, 1 or 0, the time) and then the path. Only the first
// three tabs split, so a path may contain tabs itself. When a path occurs twice, the later line
// wins.
KaraokeIndex::Entries KaraokeIndex::parseFile(std::string_view text) {
    Entries parsed;
    const std::size_t firstEnd = text.find('\n');
    if (!text.substr(0, firstEnd).starts_with(kHeader) || firstEnd == std::string_view::npos) return parsed;
    text.remove_prefix(firstEnd + 1);
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        std::string_view rest = text.substr(0, lineFeed);
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        // Accepts files with CRLF line ends; otherwise the carriage return would become part of
        // the path and the entry would match no track.
        if (rest.ends_with('\r')) rest.remove_suffix(1);
        std::string_view cells[3];
        bool complete = true;
        for (std::string_view& cell : cells) {
            const std::size_t tab = rest.find('\t');
            if (tab == std::string_view::npos) {
                complete = false;
                break;
            }
            cell = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        if (!complete || rest.empty()) continue;
        parsed[fs::path(text::linePath(rest))] = Entry{cells[0] == "S", cells[1] == "1", readLeadingNumber(cells[2])};
    }
    return parsed;
}

std::string KaraokeIndex::formatFile(const Entries& entries) {
    std::string text(kHeader);
    text += '\n';
    auto out = std::back_inserter(text);
    for (const auto& [path, entry] : entries) {
        // A line break in the name must not split the entry: such a path goes in as a URL.
        const std::optional<std::string> line = text::pathLine(path.native());
        if (!line) {
            log::warn("Karaoke-Liste: Pfad mit Zeilenumbruch nicht gespeichert: {}", path.string());
            continue;
        }
        fmt::format_to(out, "{}\t{}\t{}\t{}\n", entry.found ? "S" : "N", entry.checkedOnline ? "1" : "0",
                       wholeSeconds(entry.time), *line);
    }
    return text;
}

// Takes no lock, so it may run only before the worker exists.
void KaraokeIndex::loadFile() {
    const StoreText text = readStoreFile(file, kMaxIndexBytes, kStoreName);
    // Text that is no karaoke list would be replaced by the first batch of results.
    if (text.found && !text.bytes.starts_with(kAnyVersion) && !text::trim(text.bytes).empty()) {
        setStoreAside(file, kStoreName, "keine Karaoke-Liste");
        return;
    }
    entries = parseFile(text.bytes);
}

void KaraokeIndex::saveLocked() {
    const std::int32_t pending = pendingChanges;
    // Cleared before the protection check, so a protected file drops the count too; otherwise the
    // worker would keep retrying a write that is refused.
    pendingChanges = 0;
    firstPending.reset();
    if (storeProtected(file)) return;  // unusable and not set aside: left as it is
    const std::string text = formatFile(entries);
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (replaceFile(file, text)) return;
    // The results are still only in memory: the next write must try again, a batch later.
    pendingChanges += pending;
    firstPending = std::chrono::steady_clock::now();
    log::warn("Karaoke-Liste konnte nicht gespeichert werden: {}", file.string());
}

// The `last...` fields are used without the mutex, so calls must come from one thread. Entries of
// tracks that left the library stay in the map; only `paths` and `jobs` are replaced.
void KaraokeIndex::update(const Library& library, bool enabledNow, bool onlineNow) {
    // Read before the snapshot: if the library changes in between, the next call sees a different
    // number and rebuilds the queue.
    const std::uint64_t libraryGeneration = library.generation;
    if (libraryGeneration == lastGeneration && enabledNow == lastEnabled && onlineNow == lastOnline) return;
    lastGeneration = libraryGeneration;
    lastEnabled = enabledNow;
    lastOnline = onlineNow;
    const Library::Snapshot tracks = library.snapshot();
    const double now = unixNow();
    std::vector<fs::path> seen;
    std::vector<Job> queue;
    {
        std::lock_guard lock(mutex);
        for (const LibraryTrack& track : *tracks) {
            seen.push_back(track.path);
            const auto entry = entries.find(track.path);
            // Never checked: always. Without synchronised lyrics: again online only, and not within
            // 30 days of an online check.
            const bool settled = entry != entries.end() &&
                                 (entry->second.found || !onlineNow ||
                                  (entry->second.checkedOnline && now - entry->second.time <= kRecheckSeconds));
            if (!settled) {
                queue.push_back(Job{track.path, track.tags.artist, track.tags.title, track.tags.album, track.tags.duration});
            }
        }
        paths = std::move(seen);
        jobs = std::move(queue);
        enabled = enabledNow;
        online = onlineNow;
    }
    wake.notify_all();
}

bool KaraokeIndex::has(const fs::path& path) const {
    std::lock_guard lock(mutex);
    const auto entry = entries.find(path);
    return entry != entries.end() && entry->second.found;
}

void KaraokeIndex::mark(const fs::path& path, bool found) {
    if (path.empty()) return;
    {
        std::lock_guard lock(mutex);
        Entry& entry = entries[path];
        // A new entry has time 0, so a first "not found" is still recorded although `found` is
        // already false. `checkedOnline` is left alone, so such a track still gets its online
        // check.
        if (entry.found == found && entry.time > 0) return;
        entry.found = found;
        entry.time = unixNow();
        notePendingLocked();
    }
    // Raised after the entry is stored, so whoever sees the new number also finds the new result.
    ++generation;
}

void KaraokeIndex::notePendingLocked() {
    if (pendingChanges++ == 0) firstPending = std::chrono::steady_clock::now();
}

KaraokeIndex::Progress KaraokeIndex::progress() const {
    std::lock_guard lock(mutex);
    Progress progress;
    progress.total = static_cast<std::int32_t>(paths.size());
    for (const fs::path& path : paths) {
        const auto entry = entries.find(path);
        if (entry == entries.end()) continue;
        ++progress.checked;
        progress.found += entry->second.found ? 1 : 0;
    }
    // `working` stays true through the pauses after a lookup, so the index also counts as busy
    // then.
    progress.busy = working || (enabled && !jobs.empty());
    return progress;
}

// Locks the mutex itself, so the caller must not hold it.
void KaraokeIndex::pause(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, until, [this] { return stop.load(); });
}

void KaraokeIndex::run() {
    std::unique_lock lock(mutex);
    const auto hasWork = [this] { return stop.load() || (enabled && !jobs.empty()); };
    while (true) {
        working = false;
        // Results are written in batches: every 25, after 5 s, and when the queue is done.
        if (pendingChanges > 0) {
            const bool due = pendingChanges >= kBatchResults || !hasWork() ||
                             (firstPending && std::chrono::steady_clock::now() - *firstPending >= kBatchTime);
            if (due) saveLocked();
        }
        // This timed wait really sleeps only after a failed write: with jobs queued the condition
        // holds at once, and without jobs the save above has just been tried. It then wakes 5 s
        // after the failure and the loop saves again.
        if (pendingChanges > 0 && firstPending) {
            wake.wait_until(lock, *firstPending + kBatchTime, hasWork);
        } else {
            wake.wait(lock, hasWork);
        }
        if (stop) return;
        if (!hasWork()) continue;
        // Moved out so that `update` can replace `jobs` while the lookup runs unlocked.
        const Job job = std::move(jobs.back());
        jobs.pop_back();
        // Kept for the whole job, since `online` may change during the lookup and the entry must
        // record the setting it ran under.
        const bool jobOnline = online;
        working = true;
        lock.unlock();

        // Without artist or title a database search would only guess: local files only.
        const bool ask = jobOnline && !job.artist.empty() && !job.title.empty();
        const LyricsLookup lookup = detail::findLyricsAt(database, cacheDir, stop, job.artist, job.title, job.album,
                                                         job.duration, job.path, ask);
        // A lookup cut short by stop proves nothing about the track, so its result is dropped.
        if (stop) return;
        if (lookup.outcome == LyricsLookup::Outcome::Failed) {
            // Nothing is recorded: the track is queued again at the next change.
            pause(kFailurePause);
            lock.lock();
            continue;
        }
        lock.lock();
        Entry& entry = entries[job.path];
        entry.found = lookup.outcome == LyricsLookup::Outcome::Found && lookup.lyrics.synced && !lookup.lyrics.lines.empty();
        // Uses `jobOnline`, not `ask`: a track without artist or title also counts as checked
        // online and waits the 30 days instead of being queued at every rebuild.
        entry.checkedOnline = entry.checkedOnline || jobOnline;
        entry.time = unixNow();
        notePendingLocked();
        lock.unlock();
        ++generation;
        // Keeps the requests to the lyrics database below one per second.
        if (lookup.online) pause(kOnlinePause);
        lock.lock();
    }
}

}  // namespace velm
