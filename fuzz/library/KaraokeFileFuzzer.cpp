// The karaoke.txt reader on arbitrary text, and the writer on what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/KaraokeIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velm::KaraokeIndex::Entries entries =
        velm::KaraokeIndex::parseFile(std::string_view(reinterpret_cast<const char*>(data), size));
    velm::KaraokeIndex::parseFile(velm::KaraokeIndex::formatFile(entries));
    return 0;
}
