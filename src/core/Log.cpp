#include "core/Log.h"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace velm::log {
namespace {

std::mutex g_mutex;
std::ofstream g_file;  // closed until the application opens it; destroyed before g_mutex at exit

std::string_view prefixOf(Level level) {
    switch (level) {
        case Level::Info: return "[info] ";
        case Level::Warn: return "[warn] ";
        case Level::Error: return "[fehler] ";
    }
    return {};
}

}  // namespace

void write(Level level, std::string_view text) {
    const std::string_view prefix = prefixOf(level);
    std::lock_guard lock(g_mutex);
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(text.size()), text.data());
    if (g_file.is_open()) {
        g_file << prefix << text << '\n';
        g_file.flush();
    }
}

void openFile(const std::filesystem::path& path) {
    std::lock_guard lock(g_mutex);
    if (g_file.is_open()) g_file.close();
    g_file.clear();
    g_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
}

}  // namespace velm::log
