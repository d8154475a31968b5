#include "core/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velm {
namespace {

constexpr mode_t kSharedMode = 0666;   // narrowed by the umask like any new file
constexpr mode_t kPrivateMode = 0600;  // the owner alone
constexpr std::string_view kFixedSuffix = ".tmp";

std::filesystem::path uniqueTemporary(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    return temp;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// After a crash the folder entry must name the new file, not a lost one.
void syncFolder(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates `temp` afresh (O_EXCL | O_NOFOLLOW: a name left by a crashed run or a planted link is never
// written through), writes and flushes it, and renames it over `target`. On failure the temporary file
// is removed and errno tells the first cause.
bool writeThenRename(const std::filesystem::path& temp, const std::filesystem::path& target, std::string_view data,
                     mode_t mode) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // fsync before the rename, so a crash leaves the old file or the whole new one.
    bool done = writeAll(fd, data) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
    done = done && ::rename(temp.c_str(), target.c_str()) == 0;
    if (done) {
        syncFolder(target);
        return true;
    }
    const int cause = errno;
    ::unlink(temp.c_str());
    errno = cause;
    return false;
}

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view data) {
    return writeThenRename(uniqueTemporary(path), path, data, kSharedMode);
}

bool replacePrivateFile(const std::filesystem::path& path, std::string_view data) {
    std::filesystem::path temp = path;
    temp += kFixedSuffix;
    // A stale file or a planted link at that name goes first; O_EXCL refuses what appears in between.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    return writeThenRename(temp, path, data, kPrivateMode);
}

}  // namespace velm
