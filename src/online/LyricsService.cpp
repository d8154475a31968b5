/*
 * Runs lookups on threads and passes their results to the main thread through one slot guarded by
 * a mutex. A request first cancels its predecessors, then starts its own job; polling clears away
 * ended jobs and empties the slot. The hash of artist and title ties this together: it names the
 * cache files, recognises a repeated request and exposes a result that arrives for a track no
 * longer current.
 */
#include "online/LyricsService.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/Text.h"

namespace velm {
namespace {

// Both numbers shape the cache file names: after a change, lyrics and markers already stored would
// no longer be found.
constexpr std::uint64_t kHashStart = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr int kFound = 2;
constexpr int kNotFound = 3;

// One FNV-1a step per byte, ASCII letters folded to lower case.
std::uint64_t hashFolded(std::uint64_t hash, std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Without the cast, a byte above 127 would be sign-extended where char is signed and flip
        // the upper bits of the hash, giving other names per platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace

std::string LyricsService::cacheName(std::string_view artist, std::string_view title) {
    std::uint64_t hash = hashFolded(kHashStart, text::trim(artist));
    // The separator keeps "ab" + "c" apart from "a" + "bc".
    hash = hashFolded(hash, "\n");
    return fmt::format("{:016x}", hashFolded(hash, text::trim(title)));
}

// The threads use `online`, `mutex` and `pending` through `this`, so they must have ended before
// the members are destroyed.
LyricsService::~LyricsService() {
    for (Job& job : jobs) {
        job.cancel->store(true);
        if (job.thread.joinable()) job.thread.join();
    }
}

void LyricsService::request(const std::string& artist, const std::string& title, const std::string& album,
                            double duration, const std::filesystem::path& audioPath) {
    if (title.empty()) {
        clear();
        return;
    }
    std::string newKey = cacheName(artist, title);
    if (newKey == key) return;
    // Must come before the new key is stored, because it empties the key and the status.
    clear();
    key = std::move(newKey);
    status = 1;

    Job job{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false), {}};
    // Everything the main thread may change is copied into the thread. The two flags are shared
    // pointers, so they stay valid while the job moves into, within and out of the list.
    job.thread = std::thread([this, requestKey = key, artist, title, album, duration, audioPath, folder = cacheDir,
                              endpoint = database, cancel = job.cancel, done = job.done] {
        LyricsLookup lookup =
            detail::findLyricsAt(endpoint, folder, *cancel, artist, title, album, duration, audioPath, online.load());
        // A cancel can still arrive just after this test; poll then drops the result by its key.
        if (!cancel->load()) {
            auto result = std::make_unique<Result>();
            result->key = requestKey;
            result->status = lookup.outcome == LyricsLookup::Outcome::Found ? kFound : kNotFound;
            result->lyrics = std::move(lookup.lyrics);
            std::lock_guard lock(mutex);
            pending = std::move(result);
        }
        done->store(true);
    });
    jobs.push_back(std::move(job));
}

bool LyricsService::poll() {
    std::erase_if(jobs, [](Job& job) {
        if (!job.done->load()) return false;
        // The flag is set as the thread's last step, so this join hardly waits. It is required:
        // destroying a joinable thread ends the program.
        if (job.thread.joinable()) job.thread.join();
        return true;
    });
    std::unique_ptr<Result> result;
    {
        std::lock_guard lock(mutex);
        result = std::move(pending);
    }
    if (result == nullptr || result->key != key) return false;
    status = result->status;
    lyrics = std::move(result->lyrics);
    return true;
}

void LyricsService::clear() {
    for (Job& job : jobs) job.cancel->store(true);
    key.clear();
    status = 0;
    lyrics = Lyrics{};
    std::unique_lock lock(mutex);
    pending.reset();
}

}  // namespace velm
