// Finding the lyrics of one track: a side-car LRC file, the program's lyrics cache, a marker of a
// recent unsuccessful search, then the public lyrics database, whose answers are cached. Blocking;
// worker threads only. Shares nothing but the cache folder, whose files are replaced whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "online/Lyrics.h"
#include "online/WebDocument.h"

namespace velm {

struct LyricsLookup {
    enum class Outcome : int {
        Found = 0,         // lines, or marked instrumental
        NothingFound = 1,  // a definite answer: nothing usable, a fresh marker, or online not allowed
        Failed = 2,        // a request failed or was cancelled; nothing cached, the next call asks again
    };
    Outcome outcome = Outcome::NothingFound;
    Lyrics lyrics;        // filled when found
    bool online = false;  // the database was asked in this call (callers pace their requests by it)
};

// The lyrics of a track. `cacheDir` holds "<name>.lrc" files of found lyrics and "<name>.none"
// markers (Unix seconds, valid 7 days); `duration` <= 0 means unknown; `audioPath` may be empty
// (radio). The database is asked only when `online` is true. Logs found lyrics and failures.
LyricsLookup findLyrics(const std::filesystem::path& cacheDir, const std::atomic<bool>& cancel, const std::string& artist,
                        const std::string& title, const std::string& album, double duration,
                        const std::filesystem::path& audioPath, bool online);

// The lyrics of one answer object of the database (synced text preferred, else plain text, and the
// instrumental flag); empty lyrics for text that is not a JSON object.
Lyrics parseLrclib(std::string_view answer);

// The file's bytes without a leading UTF-8 byte order mark; empty when it cannot be opened or holds
// more than `maxBytes`.
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes);

namespace detail {

// The built-in address of the public lyrics database.
const WebEndpoint& lyricsDatabase();

// findLyrics against the given database.
LyricsLookup findLyricsAt(const WebEndpoint& database, const std::filesystem::path& cacheDir,
                          const std::atomic<bool>& cancel, const std::string& artist, const std::string& title,
                          const std::string& album, double duration, const std::filesystem::path& audioPath,
                          bool online);

}  // namespace detail
}  // namespace velm
