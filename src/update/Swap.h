// Putting staged files in place of the installed ones so that every installed file is at any moment
// either the old or the new one: the old file keeps a second name (a hard link) as its backup and one
// rename puts the new file in, so the target never disappears. A record of the swap, written before
// the first file changes, lets the next start roll an interrupted swap back to the old version.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "update/FileLayer.h"

namespace velm::update {

// The record of a swap under way, in the install folder.
inline constexpr const char* kSwapRecord = ".vl-swap";

struct StagedFile {
    std::string path;  // relative to the install folder
    std::filesystem::path staged;  // the new file beside its target
};

// Swaps the staged files in, in order. On success the backups are removed and the result is empty;
// on failure every swapped file is back to its old version and the result is the message.
std::string swapIn(const std::filesystem::path& root, const std::vector<StagedFile>& files, FileLayer& layer);

// Rolls back the swap an interrupted run recorded, then removes staged files and backups left in the
// install folder; a backup whose target is missing is restored instead. Logs what it removed.
void cleanUpInstallFolder(const std::filesystem::path& root, FileLayer& layer);

}  // namespace velm::update
