// Reading a whole file of outside input into memory, with a size limit: anything that is not a
// readable regular file (a folder, a device, a vanished name) gives nothing instead of an exception.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace velm {

// The file's bytes; nothing when it is not a regular file, cannot be read or holds more than maxBytes.
std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                         std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace velm
