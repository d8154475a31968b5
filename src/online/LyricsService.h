// Lyrics of the track that plays, without blocking the frame loop: each request runs the lookup on
// a thread of its own, and a finished result is adopted by poll only while it still belongs to the
// current track. Every operation is called on the main thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Paths.h"
#include "online/Lyrics.h"
#include "online/LyricsLookup.h"
#include "online/WebDocument.h"

namespace velm {

class LyricsService {
public:
    struct Result {
        std::string key;  // of the request that produced it
        int status = 3;   // 2 found, 3 otherwise
        Lyrics lyrics;
    };

    struct Job {
        std::shared_ptr<std::atomic<bool>> cancel;  // handed to the lookup
        std::shared_ptr<std::atomic<bool>> done;    // set by the thread as its last step
        std::thread thread;
    };

    LyricsService() = default;
    explicit LyricsService(std::filesystem::path cacheFolder) : cacheDir(std::move(cacheFolder)) {}
    LyricsService(const LyricsService&) = delete;
    LyricsService& operator=(const LyricsService&) = delete;
    // Cancels every request and joins its thread; returns once the HTTP client has seen the flag.
    ~LyricsService();

    // The 16 hexadecimal digits naming the cache files of a track, also the request key: artist and
    // title trimmed, ASCII letters folded, hashed.
    static std::string cacheName(std::string_view artist, std::string_view title);

    // Asks for the lyrics of the track that now plays; an empty title clears. The same artist and
    // title as the current request change nothing (also after a failure).
    void request(const std::string& artist, const std::string& title, const std::string& album, double duration,
                 const std::filesystem::path& audioPath);
    // Once per frame: joins finished threads and adopts the newest result of the current request.
    // True when a result was adopted in this call.
    bool poll();
    // Forgets the current request; its thread is cancelled and joined later.
    void clear();

    std::filesystem::path cacheDir = paths::configDir() / "lyrics";  // handed to the lookup
    std::atomic<bool> online{true};  // whether requests may ask the database; read once per request
    std::string key;                 // of the current request; empty = none
    int status = 0;                  // 0 idle, 1 searching, 2 found, 3 nothing found or failed
    Lyrics lyrics;                   // of the current request once found
    std::mutex mutex;                // guards pending
    std::unique_ptr<Result> pending;  // newest finished result not yet taken by poll
    std::vector<Job> jobs;           // request threads not yet joined

protected:
    // The lyrics database the requests ask; the built-in one unless a test stands in for it.
    WebEndpoint database = detail::lyricsDatabase();
};

}  // namespace velm
