// Where the installed program lives and which files of the manifest belong to this system. On Linux the
// install folder holds "bin/velmoria" and is marked by a file that the install step writes; a build
// folder or a system-wide copy without the mark is updated by hand only.
#pragma once

#include <filesystem>
#include <string>

namespace velm::update {

// The mark below the install folder that `cmake --install` writes.
inline constexpr const char* kInstallMarker = "share/velmoria/update-root";

// The install folder of an executable "<root>/bin/velmoria" with the mark, else the empty path.
std::filesystem::path installRootOf(const std::filesystem::path& executable);

// The program's main executable below an install folder.
std::filesystem::path mainExecutable(const std::filesystem::path& root);

// The manifest's platform name for this system: "linux-" and the machine ("linux-x86_64").
std::string platformKey();

}  // namespace velm::update
