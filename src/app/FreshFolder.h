// The data folder of a "--fresh" run: a new private folder in the system's temporary folder, so
// parallel fresh runs never share or delete each other's data and no other user can plant files in
// it. At the end everything but the exported videos is removed.
#pragma once

#include <filesystem>

namespace velm {

class FreshFolder {
public:
    FreshFolder() = default;
    ~FreshFolder();  // removes the folder's content except "Videos"; the folder too when nothing is kept
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;

    // Creates "Velmoria-fresh-XXXXXX" (owner only) in the temporary folder; false when that fails.
    bool create();

    // The folder, empty until created.
    const std::filesystem::path& path() const { return folder; }

    // Where a fresh run's exported videos go; they stay after the run.
    std::filesystem::path videosDir() const { return folder / "Videos"; }

private:
    std::filesystem::path folder;  // empty until created
};

}  // namespace velm
