// The station directory's answers are outside input: the country, genre and search readers take any
// text, and what they keep obeys their rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "radio/RadioDirectory.h"
#include "radio/StationSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto countries = velm::radio::readCountryAnswer(text, size % 2 == 0))
        for (const velm::DirectoryEntry& entry : *countries)
            if (entry.code.size() != 2 || entry.name.empty() || entry.count < 5) std::abort();
    if (auto genres = velm::radio::readGenreAnswer(text)) {
        if (genres->size() > 150) std::abort();
        for (const velm::DirectoryEntry& entry : *genres)
            if (entry.code.size() < 3 || entry.code.size() > 24 || entry.count < 30) std::abort();
    }
    if (auto stations = velm::radio::readStationAnswer(text))
        for (const velm::Station& station : *stations)
            if (station.name.empty() || !station.url.starts_with("http")) std::abort();
    return 0;
}
