// The station lists the user imports and exports through the file dialogs: M3U, M3U8 and PLS files
// into the favourites, the favourites out as one M3U file. Each returns the status toast's text.
// Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velm {

class MediaController;

// Adds the stations of every file in order to the favourites (a station without a group gets
// `group`). A file that is no regular file of at most 16 MiB counts as empty. The toast names the
// number added ("5 Sender importiert"); empty when no file was chosen.
std::string importStationLists(MediaController& media, const std::vector<std::filesystem::path>& files,
                               const std::string& group);

// Writes the favourites as M3U to the first file, replacing it whole or not at all. The toast says
// whether it worked; empty when no file was chosen.
std::string exportStationList(const MediaController& media, const std::vector<std::filesystem::path>& files);

}  // namespace velm
