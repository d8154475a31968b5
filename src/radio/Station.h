// An internet-radio station as the whole program passes it around, and the user's two station lists.
#pragma once

#include <string>
#include <vector>

namespace velm {

struct Station {
    std::string name;
    std::string url;          // the identity of a station everywhere
    std::string countryCode;  // two letters as the directory gives them; may be empty
    std::string tags;         // comma-separated genre tags (see splitStationTags)
    int bitrate = 0;          // kbit/s; 0 = not given
    std::string uuid;         // the directory's station id; empty for stations from elsewhere
    std::string favicon;
    std::string homepage;
    std::string group;        // the user's group of a favourite; empty = none
    int playCount = 0;
    double lastPlayed = 0;    // Unix seconds; 0 = never

    bool operator==(const Station&) const = default;
};

// Favourites in the user's order and the recently heard stations, newest first (at most 20).
struct StationStore {
    std::vector<Station> favourites;
    std::vector<Station> recent;
};

}  // namespace velm
