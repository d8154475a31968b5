// The identity of a file on disk as the library compares it: size and last-write time to tell a
// changed file, device and inode to tell one file reached under two names (a link, a folder inside
// another).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>

namespace velm {

struct FileStamp {
    std::uint64_t size = std::numeric_limits<std::uint64_t>::max();  // the largest value when unknown
    std::int64_t mtime = 0;  // ns since 1970-01-01 UTC, cut to 64 bits; 0 when unknown
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // 0 when unknown
};

// Follows symbolic links. Failures give the unknown values, unreported.
FileStamp fileStamp(const std::filesystem::path& path);

}  // namespace velm
