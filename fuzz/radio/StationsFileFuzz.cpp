// A stations file is outside input: any text loads without trouble, and once loaded and saved, the
// file loads back to the same stations (saving it again gives the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "radio/StationsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    velm::StationStore store = velm::radio::readStations(text);
    if (store.recent.size() > 20) std::abort();
    std::string saved = velm::radio::writeStations(store);
    velm::StationStore again = velm::radio::readStations(saved);
    if (again.favourites.size() != store.favourites.size() || again.recent.size() != store.recent.size()) std::abort();
    if (velm::radio::writeStations(again) != saved) std::abort();
    return 0;
}
