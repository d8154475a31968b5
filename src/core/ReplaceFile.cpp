#include "core/ReplaceFile.h"

#include <atomic>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velm {
namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    return temp;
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

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view data) {
    const std::filesystem::path temp = temporaryBeside(path);
    // "x" (O_EXCL): a name left by a crashed run, or planted there, is never written through.
    std::FILE* file = std::fopen(temp.c_str(), "wbxe");
    if (file == nullptr) return false;
    // fsync before the rename, so a crash leaves the old file or the whole new one.
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size() && std::fflush(file) == 0 &&
                         ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) {
        syncFolder(path);
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

}  // namespace velm
