// The line reader of the queue file on arbitrary text (the existence checks and tag reads that follow
// are file system work, not parsing).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playback/Playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velm::Playlist::pathLines(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
