#include "library/FileStamp.h"

#include <sys/stat.h>

namespace velm {

// From st_mtim: the file clock of libstdc++ counts from another epoch.
FileStamp fileStamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Unsigned arithmetic wraps where the count leaves 64 bits instead of overflowing.
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    stamp.mtime = static_cast<std::int64_t>(nanoseconds);
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

}  // namespace velm
