// Station list files are outside input: any text parses into stations with usable, distinct addresses,
// and their export reads back as the same stations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "radio/StationPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<velm::Station> stations = velm::parseStationPlaylist(text);
    std::unordered_set<std::string> urls;
    for (const velm::Station& station : stations) {
        if (!station.url.starts_with("http://") && !station.url.starts_with("https://")) std::abort();
        if (!urls.insert(station.url).second) std::abort();
    }
    // The export leaves out addresses with control bytes (a CR inside a line stays part of it).
    std::vector<velm::Station> exportable;
    for (const velm::Station& station : stations)
        if (std::none_of(station.url.begin(), station.url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            exportable.push_back(station);
    std::vector<velm::Station> back = velm::parseStationPlaylist(velm::writeStationM3u(exportable));
    if (back.size() != exportable.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].url != exportable[i].url) std::abort();
    velm::splitStationTags(text);
    return 0;
}
