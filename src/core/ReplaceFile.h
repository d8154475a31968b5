// Writing a whole file so that readers see the old content or the complete new one, never a part:
// the bytes go to a temporary file beside the target, which is flushed to disk and then takes the
// target's name, so also a crash leaves the old file or the whole new one.
#pragma once

#include <filesystem>
#include <string_view>

namespace velm {

// Replaces (or creates) `path` with `data`. The temporary name is unique per process and call, so
// several threads and processes may write the same target at once; the last rename wins. False when
// anything failed (errno tells why); the temporary file is then removed and the old file stays.
bool replaceFile(const std::filesystem::path& path, std::string_view data);

// The same for a file only its owner may read (mode 0600), through the fixed name "<path>.tmp": for a
// file with one writer that holds secrets.
bool replacePrivateFile(const std::filesystem::path& path, std::string_view data);

}  // namespace velm
