// The files in which the program keeps its own data (settings, library, queue, stations, karaoke
// list): read once at start and written whole with replaceFile. A file that is there but cannot be
// used is set aside (keepAside) before anything is written, so a save never replaces it with an empty
// store; one that cannot even be set aside is left as it is for the rest of the run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct StoreText {
    bool found = false;  // a file was there and could be read
    std::string bytes;   // its content when found
};

// Removes the temporary files dead writers left beside the store, then reads it. No file: nothing,
// silently. Something that is not a regular file: one warning, nothing set aside (a folder cannot be
// replaced, a FIFO holds no data). A file that cannot be read or is larger than maxBytes: set aside.
// `what` names the store in the log and the status toast ("Bibliothek"; a German text of the
// translation table).
StoreText readStoreFile(const std::filesystem::path& path, std::size_t maxBytes, std::string_view what);

// Sets a store file that could be read but holds no usable content aside, with one warning and a
// notice for the status toast. False when that failed: then storeProtected(path) holds for the rest
// of the run.
bool setStoreAside(const std::filesystem::path& path, std::string_view what, std::string_view reason);

// Whether this run must leave the store file at `path` as it is: it could neither be used nor set
// aside. Every writer of a store asks before it writes and then writes nothing. Any thread.
bool storeProtected(const std::filesystem::path& path);

// What happened to an unusable store: set aside as `copy`, or (copy empty) left where it is.
struct StoreNotice {
    std::string what;            // the store's German name
    std::filesystem::path file;  // the store
    std::filesystem::path copy;  // where it was set aside; empty when it stays unwritten in this run
};

// The notices since the last call (the first 16 of them), oldest first. Any thread.
std::vector<StoreNotice> takeStoreNotices();

// The status toast for these notices, one line each, in the current language; empty for none.
std::string storeNoticeToast(const std::vector<StoreNotice>& notices);

}  // namespace velm
