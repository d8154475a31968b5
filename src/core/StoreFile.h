// The files in which the program keeps its own data (library, queue, stations, karaoke list): read
// once at start and written whole with replaceFile. A file that is there but cannot be used is set
// aside as "<path>.bad" before anything is written, so a save never replaces it with an empty store.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velm {

struct StoreText {
    bool found = false;  // a file was there and could be read
    std::string bytes;   // its content when found
};

// Removes the temporary files dead writers left beside the store, then reads it. No file: nothing,
// silently. Something that is not a regular file: one warning, nothing set aside (a folder cannot be
// replaced, a FIFO holds no data). A file that cannot be read or is larger than maxBytes: set aside.
// `what` names the store in the log ("Bibliothek").
StoreText readStoreFile(const std::filesystem::path& path, std::size_t maxBytes, std::string_view what);

// Sets a store file that could be read but holds no usable content aside, with one warning.
void setStoreAside(const std::filesystem::path& path, std::string_view what, std::string_view reason);

}  // namespace velm
