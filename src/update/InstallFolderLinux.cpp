/*
 * Recognises an install folder from the executable's path and the mark file, and builds the
 * platform name from the machine that uname reports.
 */
#include <sys/utsname.h>

#include "update/InstallFolder.h"

namespace velm::update {

namespace fs = std::filesystem;

fs::path installRootOf(const fs::path& executable) {
    const fs::path bin = executable.parent_path();
    if (executable.filename() != "velmoria" || bin.filename() != "bin") return {};
    const fs::path root = bin.parent_path();
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing; it counts as no mark.
    if (root.empty() || !fs::is_regular_file(root / kInstallMarker, error)) return {};
    return root;
}

fs::path mainExecutable(const fs::path& root) {
    return root / "bin" / "velmoria";
}

std::string platformKey() {
    utsname name{};
    if (::uname(&name) != 0) return "linux-unknown";
    return std::string("linux-") + name.machine;
}

}  // namespace velm::update
