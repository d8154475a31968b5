/*
 * Callers ask for a texture by file or URL, and a miss creates an empty entry and queues a job for
 * the worker. The worker loads the picture without touching the entries and puts the pixels into
 * done, from where update uploads them into the matching entry. The key string ties the three
 * stages together, so a result whose entry has gone meanwhile is discarded. A texture name of 0
 * means both "still loading" and "no picture"; the entry's existence is what prevents a second
 * request.
 */
#include "ui/CoverCache.h"

#include <exception>
#include <span>
#include <utility>

#include "core/Http.h"
#include "core/Log.h"
#include "library/CoverImage.h"

namespace velm {
namespace {

bool isWebUrl(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

CoverCache::CoverCache() : worker([this](std::stop_token stop) { work(std::move(stop)); }) {
    // The worker may already be running here, but it never touches entries, so this needs no lock.
    entries.max_load_factor(1.0f);
}

CoverCache::~CoverCache() {
    // The stop request also cancels a download in progress, so a trickling server cannot hold exit.
    worker.request_stop();
    if (worker.joinable()) worker.join();
}

std::string CoverCache::fileKey(const std::filesystem::path& file) {
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
}

const CoverCache::Entry* CoverCache::entry(const std::string& key) const {
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

std::uint32_t CoverCache::get(const std::filesystem::path& file) {
    std::string key = fileKey(file);
    return lookup(key, Job{key, file, {}});
}

std::uint32_t CoverCache::getUrl(const std::string& url) {
    if (url.empty() || !isWebUrl(url)) return 0;
    std::string key = urlKey(url);
    return lookup(key, Job{key, {}, url});
}

std::uint32_t CoverCache::lookup(const std::string& key, Job job) {
    if (const auto found = entries.find(key); found != entries.end()) {
        // splice moves the list node itself, so the iterator stored in the entry stays valid.
        lru.splice(lru.begin(), lru, found->second.place);
        return found->second.image.texture.get();
    }
    // The key enters the list first because the entry stores an iterator to it.
    lru.push_front(key);
    entries.emplace(key, Entry{ImageTexture{}, lru.begin()});

    // Keys are only collected under the lock; their entries are erased after it is released, so
    // the worker is not held up.
    std::vector<std::string> dropped;
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
        while (jobs.size() > kMaxJobs) {
            dropped.push_back(std::move(jobs.front().key));
            jobs.pop_front();
        }
    }
    wake.notify_one();
    // A dropped job takes its waiting entry along, so the next get queues the picture again instead
    // of showing "loading" for good.
    for (const std::string& droppedKey : dropped) {
        const Entry* waiting = entry(droppedKey);
        // An entry that already has its texture stays. This happens when a key was evicted and
        // asked for again: the newer job finishes first and the older one is dropped later.
        if (waiting != nullptr && waiting->image.texture.get() == 0) erase(droppedKey);
    }
    while (entries.size() > kMaxEntries) erase(lru.back());
    return 0;
}

void CoverCache::erase(const std::string& key) {
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    // key may refer to the very string that is freed here, as lookup passes lru.back(). It must
    // not be read after this line, so the map entry goes by iterator.
    lru.erase(found->second.place);
    entries.erase(found);
}

void CoverCache::update() {
    std::vector<Done> finished;
    {
        std::lock_guard lock(mutex);
        // Swapping empties the shared list in one short lock; the slow uploads then run without
        // it.
        finished.swap(done);
    }
    for (const Done& picture : finished) {
        const auto found = entries.find(picture.key);
        // An empty result leaves the entry at texture 0, so a missing cover is not loaded again
        // until its entry is evicted or forgotten.
        if (found == entries.end() || picture.pixels.empty()) continue;
        try {
            found->second.image = uploadImage(DecodedImage{picture.width, picture.height, picture.pixels});
        } catch (const std::exception& error) {
            log::warn("Vorschaubild nicht ladbar: {}", error.what());
        }
    }
}

void CoverCache::forget(const std::filesystem::path& file) { erase(fileKey(file)); }

void CoverCache::work(std::stop_token stop) {
    std::atomic<bool> cancel{false};
    // Translates the stop request into the plain flag that the download takes. The flag is
    // declared first, so it outlives the callback.
    const std::stop_callback onStop(stop, [&cancel] { cancel = true; });
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            if (!wake.wait(lock, stop, [this] { return !jobs.empty(); })) return;
            // Newest first: what was asked for last is what the screen shows now.
            job = std::move(jobs.back());
            jobs.pop_back();
        }
        // Runs without the lock, so the UI thread can queue jobs during a long download.
        Done picture = load(job, cancel);
        try {
            std::lock_guard lock(mutex);
            done.push_back(std::move(picture));
        } catch (const std::exception& error) {
            log::warn("Vorschaubild nicht ladbar: {}", error.what());
        }
    }
}

CoverCache::Done CoverCache::load(const Job& job, const std::atomic<bool>& cancel) {
    Done result{job.key, 0, 0, {}};
    // An exception of the reader, the decoder or an allocation must not end the program from the
    // worker: the picture counts as missing.
    try {
        std::vector<std::uint8_t> bytes;
        if (!job.url.empty()) {
            std::string body;
            // Only an empty return value counts as success; otherwise bytes stays empty and the
            // picture counts as missing.
            if (http::fetch(job.url, body, kMaxDownload, cancel, kDownloadSeconds).empty()) {
                bytes.assign(body.begin(), body.end());
            }
        } else {
            bytes = readCoverImage(job.file);
        }
        DecodedImage picture = decodeImage(std::span<const std::uint8_t>(bytes), kThumbnailSide);
        result.width = picture.width;
        result.height = picture.height;
        result.pixels = std::move(picture.pixels);
    } catch (const std::exception& error) {
        log::warn("Vorschaubild nicht ladbar: {}", error.what());
        // Clears a partly filled result, since update recognises failure by the empty pixels.
        result = Done{job.key, 0, 0, {}};
    }
    return result;
}

}  // namespace velm
