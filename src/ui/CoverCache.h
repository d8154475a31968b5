// Small cover textures for lists and cards: the covers of audio files and pictures behind web
// addresses, asked for by path or URL every frame. One worker thread reads, downloads, decodes and
// shrinks them to 160 pixels; the owner's UI thread uploads them. At most 160 textures are kept.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "render/Image.h"

namespace velm {

class CoverCache {
public:
    static constexpr int kThumbnailSide = 160;         // longest side of a thumbnail, pixels
    static constexpr std::size_t kMaxEntries = 160;    // textures kept
    static constexpr std::size_t kMaxJobs = 400;       // waiting jobs; the oldest beyond are dropped
    static constexpr std::size_t kMaxDownload = 1048576;  // bytes of one picture behind a URL
    static constexpr int kDownloadSeconds = 20;        // a whole download, so a trickling server lets go

    struct Entry {
        ImageTexture image;                      // texture 0 while loading or when there is no picture
        std::list<std::string>::iterator place;  // in `lru`
    };

    struct Job {
        std::string key;
        std::filesystem::path file;  // the audio file; empty for URLs
        std::string url;             // empty for files
    };

    struct Done {
        std::string key;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;  // RGBA8, rows top-down; empty when nothing was read or decoded
    };

    // Starts the worker.
    CoverCache();
    // Stops the worker (a download in progress is cancelled), joins it and frees every texture.
    // Main thread.
    ~CoverCache();
    CoverCache(const CoverCache&) = delete;
    CoverCache& operator=(const CoverCache&) = delete;

    // The cover of an audio file: its texture name, 0 while it loads or when there is none.
    std::uint32_t get(const std::filesystem::path& file);
    // The picture behind an http or https address (scheme in lower case); 0 for any other address.
    std::uint32_t getUrl(const std::string& url);
    // Once per frame before covers are drawn: uploads the pictures finished since the last call.
    void update();
    // Drops the file's entry so that the next get reads the file again (after its tags changed).
    void forget(const std::filesystem::path& file);

    // The key of a file: its path as UTF-8 text; of a URL "url:" and the URL.
    static std::string fileKey(const std::filesystem::path& file);
    static std::string urlKey(const std::string& url) { return "url:" + url; }
    // The entry of a key, null when there is none.
    const Entry* entry(const std::string& key) const;
    std::size_t size() const { return entries.size(); }

private:
    std::uint32_t lookup(const std::string& key, Job job);
    void erase(const std::string& key);
    void work(std::stop_token stop);
    static Done load(const Job& job, const std::atomic<bool>& cancel);

    std::unordered_map<std::string, Entry> entries;  // UI thread only
    std::list<std::string> lru;                      // keys, most recently used first; UI thread only
    std::mutex mutex;                                // guards jobs and done
    std::condition_variable_any wake;
    std::deque<Job> jobs;                            // oldest first
    std::vector<Done> done;                          // finished pictures waiting for upload
    std::jthread worker;                             // last: starts after everything it touches
};

}  // namespace velm
