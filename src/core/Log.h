// The program's single diagnostic channel: one line per event on standard error and, once opened,
// in the log file. Lines carry a level prefix and a German text; safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velm::log {

enum class Level { Info = 0, Warn = 1, Error = 2 };

// Writes prefix, text and a line feed to standard error and, when open, to the log file (flushed).
// Whole lines from different threads never interleave.
void write(Level level, std::string_view text);

// Opens the log file (owner-only access), truncating an earlier one; on failure lines keep going to
// standard error only.
void openFile(const std::filesystem::path& path);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace velm::log
