/*
 * Moves station playlists between files chosen in a dialog and the media controller, and turns the
 * outcome into one translated line of text.
 */
#include "app/StationLists.h"

#include <optional>

#include "core/I18n.h"
#include "core/ReplaceFile.h"
#include "playback/MediaController.h"
#include "radio/StationPlaylist.h"

namespace velm {

std::string importStationLists(MediaController& media, const std::vector<std::filesystem::path>& files,
                               const std::string& group) {
    if (files.empty()) return {};
    std::size_t added = 0;
    for (const std::filesystem::path& file : files) {
        // Read whole on the main thread: only a regular file of bounded size, so a FIFO cannot block.
        const std::optional<std::vector<Station>> list = readStationPlaylistFile(file);
        // A file that yields no list adds nothing and the loop goes on, so one unreadable file
        // does not cost the others. The total is the sum of what importStations returns.
        if (list) added += media.importStations(*list, group);
    }
    return std::to_string(added) + " " + i18n::tr("Sender importiert");
}

std::string exportStationList(const MediaController& media, const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return {};
    const bool written = replaceFile(files.front(), writeStationM3u(media.stations.favourites));
    return i18n::tr(written ? "Senderliste gespeichert" : "Speichern fehlgeschlagen");
}

}  // namespace velm
