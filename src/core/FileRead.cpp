/*
 * Loads regular files into memory and reports the outcome as a FileContent. Both public readers
 * start with openRegular, which hands over an open descriptor only together with an Ok result; the
 * reader then owns it and closes it after copying the bytes. The size taken at opening only picks
 * the route (early refusal, a full read through readOpened, or two ranges through readAt), since
 * the file can still change while it is read.
 */
#include "core/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace velm {
namespace {

constexpr std::size_t kReadStep = 64 * 1024;

FileContent failure(FileReadStatus status, int systemError = 0) {
    FileContent content;
    content.status = status;
    content.systemError = systemError;
    return content;
}

// Reads up to maxBytes + 1 bytes, so a file that grew after the size check is still caught.
FileContent readOpened(int fd, std::size_t maxBytes) {
    FileContent content;
    for (;;) {
        const std::size_t at = content.bytes.size();
        if (at > maxBytes) return failure(FileReadStatus::TooLarge);
        // Never 0 here, because at <= maxBytes, so a read of 0 bytes can only mean the end of the
        // file. With maxBytes 100 a file of 100 bytes takes a read of 100 and then one of 0; a
        // file of 101 fills the spare byte and is refused in the next round.
        const std::size_t step = std::min(kReadStep, maxBytes + 1 - at);
        content.bytes.resize(at + step);
        const ssize_t got = ::read(fd, content.bytes.data() + at, step);
        if (got < 0 && errno == EINTR) {
            content.bytes.resize(at);
            continue;
        }
        if (got < 0) return failure(FileReadStatus::Failed, errno);
        content.bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    content.status = FileReadStatus::Ok;
    return content;
}

// Reads exactly `count` bytes at `offset`, fewer only where the file ends sooner.
bool readAt(int fd, std::uintmax_t offset, std::size_t count, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t done = 0;
    while (done < count) {
        // pread may deliver less than asked, so each round continues behind the bytes already
        // stored.
        const ssize_t got = ::pread(fd, out.data() + start + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    out.resize(start + done);
    return true;
}

// Opens the regular file at path for reading (links followed), or says why not; `info` is its status.
FileContent openRegular(const std::filesystem::path& path, int& fd, struct stat& info) {
    fd = -1;
    // Look before opening: opening a FIFO waits for a writer, opening a device may have effects.
    if (::stat(path.c_str(), &info) != 0) {
        return failure(errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Failed, errno);
    }
    if (!S_ISREG(info.st_mode)) return failure(FileReadStatus::NotRegular);
    // O_NONBLOCK: whatever was swapped in after the look must not block the open either.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failure(errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Failed, errno);
    FileContent opened;
    // The path may name another file by now, so type and size are taken again from the descriptor
    // itself. A failure records errno before close can overwrite it.
    if (::fstat(fd, &info) != 0) {
        opened = failure(FileReadStatus::Failed, errno);
    } else if (!S_ISREG(info.st_mode)) {
        opened = failure(FileReadStatus::NotRegular);
    } else {
        return FileContent{FileReadStatus::Ok, {}, 0, 0};
    }
    ::close(fd);
    fd = -1;
    return opened;
}

}  // namespace

FileContent readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    int fd = -1;
    struct stat info {};
    FileContent content = openRegular(path, fd, info);
    // On failure fd is already closed or was never opened, so there is nothing to release.
    if (!content.ok()) return content;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        content = failure(FileReadStatus::TooLarge);
    } else {
        content = readOpened(fd, maxBytes);
    }
    ::close(fd);
    return content;
}

FileContent readRegularFileEnds(const std::filesystem::path& path, std::size_t headBytes, std::size_t tailBytes) {
    int fd = -1;
    struct stat info {};
    FileContent content = openRegular(path, fd, info);
    if (!content.ok()) return content;
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size <= headBytes + tailBytes) {
        content = readOpened(fd, headBytes + tailBytes);
    } else {
        // With 1000 bytes, a head of 100 and a tail of 200, skipped is 700 and the tail is read
        // from offset 800, directly behind the head in bytes.
        content.skipped = size - headBytes - tailBytes;
        if (!readAt(fd, 0, headBytes, content.bytes) || !readAt(fd, size - tailBytes, tailBytes, content.bytes)) {
            content = failure(FileReadStatus::Failed, errno);
        }
    }
    ::close(fd);
    return content;
}

std::string describeReadFailure(const FileContent& content, std::size_t maxBytes) {
    switch (content.status) {
        case FileReadStatus::Ok: return {};
        case FileReadStatus::NotRegular: return "keine normale Datei";
        case FileReadStatus::TooLarge: return fmt::format("größer als {} Bytes", maxBytes);
        case FileReadStatus::Missing:
        case FileReadStatus::Failed: break;
    }
    return std::generic_category().message(content.systemError);
}

}  // namespace velm
