/*
 * Reads a regular file through one descriptor: its size, checked against the limit, sets the
 * buffer, and a loop of reads fills that buffer until the end of the file.
 */
#include "core/ReadFile.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velm {
namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxBytes) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return std::nullopt;
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    char probe = 0;
    while (true) {
        // Once the size seen is filled, one more byte tells whether the file grew meanwhile.
        char* target = filled < data.size() ? data.data() + filled : &probe;
        const std::size_t room = filled < data.size() ? data.size() - filled : 1;
        const ssize_t count = ::read(file.fd, target, room);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        if (target == &probe) {
            // Growth past the first size arrives one byte per read; with maxBytes 10 and 10 bytes
            // held, an eleventh byte makes the whole call give nothing.
            if (data.size() >= maxBytes) return std::nullopt;
            data.push_back(probe);
        }
        filled += static_cast<std::size_t>(count);
    }
    // A file that shrank ends early; this drops the zero bytes that were never filled.
    data.resize(filled);
    return data;
}

}  // namespace velm
