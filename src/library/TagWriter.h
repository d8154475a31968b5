// Writing tags into MP3 (ID3v2.4, an existing ID3v1 tail updated) and FLAC files (Vorbis comment and
// front cover), each write preceded by a backup of the old tag bytes, and restoring such a backup.
// Every operation returns an empty text on success, else a translated message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "library/TagBytes.h"
#include "library/TrackTags.h"

namespace velm {

// Stores `tags` (and the cover: no value keeps the pictures, an empty vector removes the front
// cover, bytes replace it) in the file. The old tag bytes go to `backupFolder` first; an empty
// folder path makes no backup.
std::string writeTags(const std::filesystem::path& file, const TrackTags& tags, const std::optional<Bytes>& cover,
                      const std::filesystem::path& backupFolder);

// The newest backup of the file in the folder, or none.
std::optional<std::filesystem::path> latestTagBackup(const std::filesystem::path& file,
                                                     const std::filesystem::path& backupFolder);

// Writes the backup's head and tail back when the file's audio is still the one backed up; the
// current tags are backed up first, so a restore can be undone.
std::string restoreTags(const std::filesystem::path& file, const std::filesystem::path& backupFile,
                        const std::filesystem::path& backupFolder);

}  // namespace velm
