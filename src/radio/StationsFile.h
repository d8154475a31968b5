// The file "stations.tsv": the user's favourite and recently heard stations, one TAB-separated line
// each. Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "radio/Station.h"

namespace velm {

// The stations of the file; a missing or unreadable file gives an empty store, bad lines are skipped.
// A file that cannot be read, is too large or holds no stations file at all is set aside ("<path>.bad",
// later ones numbered: setStoreAside), so that the next save does not replace it with an empty list.
StationStore loadStations(const std::filesystem::path& path);
// Writes the whole store through a temporary file; true when the new file is in place. False without
// writing for a file that could neither be used nor set aside (storeProtected).
bool saveStations(const StationStore& store, const std::filesystem::path& path);

namespace radio {

// The text of a stations file and back; the two halves of loadStations and saveStations.
StationStore readStations(std::string_view text);
std::string writeStations(const StationStore& store);

// The most the reader takes in: a stations file is a few kilobytes.
constexpr std::size_t kStationsFileLimit = 16u << 20;

}  // namespace radio
}  // namespace velm
