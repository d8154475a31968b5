#include "core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace velm::log {
namespace {

constexpr mode_t kPrivateFileMode = 0600;  // lines may name the user's files, hosts and stations

std::mutex g_mutex;
int g_fd = -1;  // closed until the application opens it; a plain descriptor stays usable until exit

std::string_view prefixOf(Level level) {
    switch (level) {
        case Level::Info: return "[info] ";
        case Level::Warn: return "[warn] ";
        case Level::Error: return "[fehler] ";
    }
    return {};
}

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a failing log write is ignored
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write(Level level, std::string_view text) {
    const std::string_view prefix = prefixOf(level);
    std::lock_guard lock(g_mutex);
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(text.size()), text.data());
    if (g_fd >= 0) {
        std::string line;
        line.reserve(prefix.size() + text.size() + 1);
        line.append(prefix).append(text).push_back('\n');
        writeAll(g_fd, line);  // unbuffered: the file is complete up to this line even if the process dies
    }
}

void openFile(const std::filesystem::path& path) {
    std::lock_guard lock(g_mutex);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, kPrivateFileMode);
    // A log left by an older version may still be readable by others.
    if (g_fd >= 0) ::fchmod(g_fd, kPrivateFileMode);
}

}  // namespace velm::log
