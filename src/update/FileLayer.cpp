/*
 * Implements the file operations as thin wrappers over POSIX calls that report failure as an error
 * code rather than an exception. The methods keep no state of their own, so one shared instance
 * serves every caller that does not substitute its own layer.
 */
#include "update/FileLayer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace velm::update {
namespace {

std::error_code lastError() {
    // Reads errno, so it must run before any further call, such as close, can overwrite it.
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code FileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code FileLayer::link(const std::filesystem::path& existing, const std::filesystem::path& name) {
    return ::link(existing.c_str(), name.c_str()) == 0 ? std::error_code() : lastError();
}

std::error_code FileLayer::remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return lastError();
}

std::error_code FileLayer::writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, instead of
    // writing to its target.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return lastError();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write has stored nothing, so the same range is tried again.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of zero bytes sets no errno, hence the explicit I/O error.
            const std::error_code error = wrote < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            return error;
        }
        // A write may take only part of the data; the next round continues behind it.
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0) {
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    return ::close(fd) == 0 ? std::error_code() : lastError();
}

bool FileLayer::canWriteIn(const std::filesystem::path& folder) {
    // mkostemp opens with O_CREAT | O_EXCL under a fresh name: an existing file or a planted link is
    // never opened, let alone truncated.
    std::string name = (folder / ".vl-write-test").string() + "XXXXXX";
    // Replaces the six X's in name with the chosen characters, so the unlink below hits exactly
    // this file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

FileLayer& FileLayer::system() {
    static FileLayer layer;
    return layer;
}

}  // namespace velm::update
