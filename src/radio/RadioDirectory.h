// The public station directory's country and genre lists for the search filters (built-in lists at
// once, the directory's own when their download succeeds), and the play counts reported to it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "radio/DirectoryServers.h"

namespace velm {

struct DirectoryEntry {
    std::string code;  // countries: "DE"; genres: the tag in small letters
    std::string name;  // the country's name or the tag with a capital first letter
    int count = 0;     // stations listed for it; 0 for built-in entries
};

class RadioDirectory {
public:
    // Uses our servers or VELMORIA_RADIO_API.
    RadioDirectory();
    // Uses the given servers (tests pass loopback ones).
    explicit RadioDirectory(radio::DirectoryServers servers);
    RadioDirectory(const RadioDirectory&) = delete;
    RadioDirectory& operator=(const RadioDirectory&) = delete;
    // Cancels the downloads and the click reports and waits for both threads.
    ~RadioDirectory();

    // The first call fills the built-in lists and starts their download; later calls do nothing.
    void load(bool german);
    std::vector<DirectoryEntry> countries() const;
    std::vector<DirectoryEntry> genres() const;
    // Counts the changes of the two lists, so a reader copies them only after a change.
    std::uint64_t generation() const { return generation_.load(); }

    // Counts a play of a directory station in the background; returns at once. Reports beyond a
    // queue of kClickQueue waiting ones are dropped.
    void reportStationClick(const std::string& uuid);

    static constexpr std::size_t kClickQueue = 32;
    static constexpr int kClickSeconds = 20;  // total limit of one report

private:
    void loadLists(bool german);
    void reportClicks();

    const radio::DirectoryServers servers_;
    mutable std::mutex mutex_;  // guards countryList_ and genreList_
    std::vector<DirectoryEntry> countryList_;
    std::vector<DirectoryEntry> genreList_;
    std::atomic<std::uint64_t> generation_{0};  // raised under mutex_ with every list change
    bool started_ = false;
    std::atomic<bool> cancel_{false};
    std::thread loader_;

    std::mutex clickMutex_;  // guards clicks_ and stopClicks_
    std::condition_variable clickWake_;
    std::deque<std::string> clicks_;
    bool stopClicks_ = false;
    std::thread clicker_;  // started with the first report
};

namespace radio {

// The lists of the directory's answers; nothing when the text is no JSON array.
std::optional<std::vector<DirectoryEntry>> readCountryAnswer(std::string_view text, bool german);
std::optional<std::vector<DirectoryEntry>> readGenreAnswer(std::string_view text);
// The built-in lists, countries in their display order with their German or English names.
std::vector<DirectoryEntry> builtInCountries(bool german = true);
std::vector<DirectoryEntry> builtInGenres();

}  // namespace radio
}  // namespace velm
