#include "core/ReplaceFile.h"

#include <atomic>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace velm {
namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = target;
    temp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    return temp;
}

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view data) {
    const std::filesystem::path temp = temporaryBeside(path);
    // "x" (O_EXCL): a name left by a crashed run, or planted there, is never written through.
    std::FILE* file = std::fopen(temp.c_str(), "wbxe");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace velm
