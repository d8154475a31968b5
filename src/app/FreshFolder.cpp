#include "app/FreshFolder.h"

#include "core/Platform.h"

namespace velm {

bool FreshFolder::create() {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return false;
    const auto created = platform::createUniquePrivateFolder(temp / "Velmoria-fresh-");
    if (!created) return false;
    folder = *created;
    return true;
}

FreshFolder::~FreshFolder() {
    if (folder.empty()) return;
    std::error_code error;
    const std::filesystem::path keep = videosDir();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path() != keep) std::filesystem::remove_all(entry.path(), error);
    }
    if (std::filesystem::is_empty(keep, error) || !std::filesystem::exists(keep, error)) {
        std::filesystem::remove_all(folder, error);
    }
}

}  // namespace velm
