#include "core/ReplaceFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

namespace velm {
namespace {

constexpr mode_t kSharedMode = 0666;   // narrowed by the umask like any new file
constexpr mode_t kPrivateMode = 0600;  // the owner alone
constexpr std::string_view kFixedSuffix = ".tmp";
constexpr std::string_view kBadSuffix = ".bad";
constexpr int kMaxAsideCopies = 20;  // "<path>.bad", then "<path>.bad.2" up to "<path>.bad.20"
constexpr int kMaxLinkHops = 40;  // as the system's own limit for one path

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

// The decimal number that is the whole of `text`; none for anything else.
std::optional<long long> wholeNumber(std::string_view text) {
    long long value = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || rest != text.data() + text.size() || text.empty() || text.front() == '-') {
        return std::nullopt;
    }
    return value;
}

// The process id in a temporary name "<file>.<pid>-<n>.tmp" of `file`; none for any other name.
std::optional<pid_t> writerOf(std::string_view name, std::string_view file) {
    if (!name.starts_with(file) || !name.ends_with(kFixedSuffix)) return std::nullopt;
    name.remove_prefix(file.size());
    name.remove_suffix(kFixedSuffix.size());
    if (!name.starts_with('.')) return std::nullopt;
    name.remove_prefix(1);
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<long long> pid = wholeNumber(name.substr(0, dash));
    if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max() || !wholeNumber(name.substr(dash + 1))) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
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

// The name of the copy-th file set aside for `path`: "<path>.bad", then "<path>.bad.2" and so on.
std::filesystem::path asideName(const std::filesystem::path& path, int copy) {
    std::filesystem::path name = path;
    name += kBadSuffix;
    if (copy > 1) name += "." + std::to_string(copy);
    return name;
}

// Renames `from` to `to` only when nothing has that name (EEXIST otherwise), atomically where the
// file system can; where it cannot, a look first leaves a short race between two starts.
bool renameUnlessTaken(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        syncFolder(to);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    syncFolder(to);
    return true;
}

}  // namespace

std::filesystem::path writeTarget(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

bool replaceFile(const std::filesystem::path& path, std::string_view data) {
    const std::filesystem::path target = writeTarget(path);
    return writeThenRename(uniqueTemporary(target), target, data, kSharedMode);
}

bool replacePrivateFile(const std::filesystem::path& path, std::string_view data) {
    const std::filesystem::path target = writeTarget(path);
    std::filesystem::path temp = target;
    temp += kFixedSuffix;
    // A stale file or a planted link at that name goes first; O_EXCL refuses what appears in between.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    return writeThenRename(temp, target, data, kPrivateMode);
}

int removeStaleTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path target = writeTarget(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string file = target.filename().native();
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<pid_t> writer = writerOf(it->path().filename().native(), file);
        // A live writer (also one of another user) may be about to rename its file.
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path) {
    for (int copy = 1; copy < kMaxAsideCopies; ++copy) {
        const std::filesystem::path name = asideName(path, copy);
        if (renameUnlessTaken(path, name)) return name;
        if (errno != EEXIST) return std::nullopt;  // the folder or the file refuses: no other name helps
    }
    // Every name is taken: the newest extra copy gives way, the first and the older ones stay.
    const std::filesystem::path last = asideName(path, kMaxAsideCopies);
    if (::rename(path.c_str(), last.c_str()) != 0) return std::nullopt;
    syncFolder(last);
    return last;
}

}  // namespace velm
