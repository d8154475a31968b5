// One search of the public station directory at a time, on a background thread; its result is the
// list of playable MP3 stations for the interface, which polls `state` every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "radio/Station.h"

namespace velm {

struct StationQuery {
    std::string name;         // part of the station name; empty = any
    std::string countryCode;  // "DE"; empty = any
    std::string tag;          // empty = any
    int minBitrate = 0;       // kbit/s; 0 or less = any
    int order = 0;            // 0 most popular, 1 by name, 2 highest bit rate, else the directory's own
};

class StationSearch {
public:
    // Uses VELMORIA_RADIO_API alone when it is set and not empty, else our servers in order.
    StationSearch();
    // Uses these bases in order (tests pass loopback ones).
    explicit StationSearch(std::vector<std::string> bases);
    StationSearch(const StationSearch&) = delete;
    StationSearch& operator=(const StationSearch&) = delete;
    ~StationSearch();

    // Ends a running search and starts this one.
    void start(const StationQuery& query);
    // Copies results into out when a search ended since `seen` (the count of ended searches a view
    // took last, which it updates); leaves out as it is otherwise.
    void takeResults(std::uint64_t& seen, std::vector<Station>& out);

    std::atomic<int> state{0};  // 0 idle, 1 searching, 2 done, 3 failed
    // Searches that ended (done or failed): a view that never saw state 1 between two looks (a quick
    // answer, a slow frame) still sees that new results are there.
    std::atomic<std::uint64_t> ended{0};
    std::atomic<bool> cancel{false};
    std::mutex mutex;           // guards results and error
    std::vector<Station> results;
    std::string error;

private:
    void run(std::string path);

    const std::vector<std::string> bases_;
    std::thread worker_;
};

namespace radio {

// The directory route with the query's parameters.
std::string searchPath(const StationQuery& query);
// The playable MP3 stations of a search answer, each address once; nothing when the answer is no
// JSON array (the server failed: an error page, a damaged or compressed body).
std::optional<std::vector<Station>> readStationAnswer(std::string_view text);

}  // namespace radio
}  // namespace velm
