/*
 * Ties a temporary data folder to an object's lifetime: create makes it, the destructor clears it.
 * An empty path means nothing was created, and then nothing is deleted.
 */
#include "app/FreshFolder.h"

#include "core/Platform.h"

#include <vector>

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
    // increment with an error code: the loop's own ++ throws, and this runs in a destructor.
    std::vector<std::filesystem::path> doomed;
    // Paths are collected first and removed afterwards, so the folder does not change under the
    // iterator.
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        if (it->path() != keep) doomed.push_back(it->path());
    }
    for (const auto& path : doomed) std::filesystem::remove_all(path, error);
    // The exists test covers a missing video folder, for which is_empty reports an error and
    // false.
    if (std::filesystem::is_empty(keep, error) || !std::filesystem::exists(keep, error)) {
        std::filesystem::remove_all(folder, error);
    }
}

}  // namespace velm
