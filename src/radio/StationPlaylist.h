// Station list files (M3U, M3U8, PLS) into stations and back, and the genre tags of a station.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "radio/Station.h"

namespace velm {

// The stations of a list file's text: M3U addresses in text order, then PLS entries in entry order;
// every address once. Only name and url are set.
std::vector<Station> parseStationPlaylist(std::string_view text);
// The stations of a list file the user picked; nothing when it is no regular file of at most
// kStationPlaylistLimit bytes (a FIFO must not block the interface, a device must not fill memory).
std::optional<std::vector<Station>> readStationPlaylistFile(const std::filesystem::path& path);
constexpr std::size_t kStationPlaylistLimit = 16u << 20;
// An extended M3U of the stations. Line breaks and other control bytes of a name become spaces (they
// would start a line of their own); a station whose address holds one is left out.
std::string writeStationM3u(const std::vector<Station>& stations);
// The comma-separated tags trimmed, in small letters, each once, in order.
std::vector<std::string> splitStationTags(std::string_view text);

}  // namespace velm
