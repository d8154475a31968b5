#include "library/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velm {
namespace {

constexpr int kMaxNameTries = 1000;
constexpr std::string_view kTempSuffix = ".velmoria-tmp";

std::filesystem::path uniqueName(const std::filesystem::path& folder, const std::string& stem) {
    static std::atomic<unsigned> counter{0};
    return folder / (stem + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
                     std::string(kTempSuffix));
}

std::filesystem::path folderOrDot(const std::filesystem::path& folder) {
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

bool writeAllAt(int fd, ByteSpan bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folderOrDot(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool PendingFile::create(const std::filesystem::path& folder, const std::string& stem, mode_t mode) {
    folder_ = folderOrDot(folder);
    stem_ = stem;
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
        // FAT and some network file systems have no unnamed files: a fresh name, created exclusively
        // and never through a link, so nothing planted there is written through.
        for (int attempt = 0; attempt < kMaxNameTries && fd_ < 0; ++attempt) {
            named_ = uniqueName(folder_, stem_);
            fd_ = ::open(named_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            named_.clear();
            return false;
        }
    }
    // The umask must not narrow the bits an audio file had; file systems without modes refuse, which
    // changes nothing there.
    ::fchmod(fd_, mode);
    return true;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    discardName();
}

void PendingFile::discardName() {
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
}

bool PendingFile::write(ByteSpan bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// fdatasync also flushes the length a new file needs; its time stamps may follow later.
bool PendingFile::sync() { return ::fdatasync(fd_) == 0; }

bool PendingFile::publish(const std::filesystem::path& name) {
    if (named_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    } else {
        // link() never replaces an existing name, unlike rename().
        if (::link(named_.c_str(), name.c_str()) != 0) return false;
        discardName();
    }
    syncFolder(name.parent_path());
    return true;
}

bool PendingFile::linkUnique() {
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const std::filesystem::path name = uniqueName(folder_, stem_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            named_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool PendingFile::replace(const std::filesystem::path& target) {
    // rename() needs a name; the unnamed file gets one only now, so a crash before this point leaves
    // nothing behind.
    if (named_.empty() && !linkUnique()) return false;
    if (::rename(named_.c_str(), target.c_str()) != 0) return false;
    named_.clear();
    syncFolder(target.parent_path());
    return true;
}

}  // namespace velm
