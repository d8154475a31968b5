// Writing a whole file so that readers see the old content or the complete new one, never a part:
// the bytes go to a temporary file beside the target, which is flushed to disk and then takes the
// target's name, so also a crash leaves the old file or the whole new one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velm {

// Replaces (or creates) `path` with `data`. The temporary name is unique per process and call, so
// several threads and processes may write the same target at once; the last rename wins. False when
// anything failed (errno tells why); the temporary file is then removed and the old file stays.
// A symbolic link stays a link: the file it leads to is replaced.
bool replaceFile(const std::filesystem::path& path, std::string_view data);

// The same for a file only its owner may read (mode 0600), through the fixed name "<path>.tmp": for a
// file with one writer that holds secrets.
bool replacePrivateFile(const std::filesystem::path& path, std::string_view data);

// The file the two writers above replace for `path`: the end of its chain of symbolic links (a
// relative link counts from the link's folder), or `path` itself when it is no link.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// Removes the temporary files "<path>.<pid>-<n>.tmp" that replaceFile left when its process died
// during a write; those of running processes stay. Returns how many were removed.
int removeStaleTemporaries(const std::filesystem::path& path);

// Renames a file that cannot be used aside, so that the next save does not destroy what the user may
// still want. Every copy is kept: the first becomes "<path>.bad", later ones "<path>.bad.2" up to
// "<path>.bad.20"; with all of these taken, the newest ("<path>.bad.20") gives way. A name that is
// taken is never replaced otherwise, also not a folder. The name the file got, or none when it stays
// where it is (errno tells why).
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path);

}  // namespace velm
