// The radio commands of the media controller: starting stations, the favourite and recent lists, and
// saving the song the radio plays now.
#include <algorithm>
#include <chrono>
#include <climits>
#include <unordered_set>

#include "playback/MediaController.h"

namespace velm {
namespace {

constexpr std::size_t kRecentLimit = 20;

// Play counts come from the stations file, where they may already stand at the int limit.
void countPlay(Station& station) {
    if (station.playCount < INT_MAX) ++station.playCount;
}

double unixSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void MediaController::playStation(const Station& station) {
    Station chosen = station;  // station may be currentStation itself or an entry of a list changed below
    clearPrepared();  // the radio replaces the decks, the prepared one too
    currentStation = chosen;
    playlist.current.reset();
    player.playRadio(chosen.url, chosen.name);
    playbackStarted = true;
    directory.reportStationClick(chosen.uuid);

    const double now = unixSeconds();
    Station entry = chosen;
    for (Station& favourite : stations.favourites) {
        if (favourite.url != chosen.url) continue;
        countPlay(favourite);
        favourite.lastPlayed = now;
        entry = favourite;  // the recent entry carries the favourite's name, group and counts
    }
    std::vector<Station>& recent = stations.recent;
    const auto sameUrl = [&](const Station& s) { return s.url == chosen.url; };
    auto previous = std::find_if(recent.begin(), recent.end(), sameUrl);
    if (previous != recent.end() && entry.playCount == 0) entry.playCount = previous->playCount;
    std::erase_if(recent, sameUrl);  // a hand-edited file may hold it twice
    if (!isFavorite(chosen.url)) countPlay(entry);
    entry.lastPlayed = now;
    recent.insert(recent.begin(), std::move(entry));
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
    // Written with the next change that persists, or at shutdown.
    stationsDirty = true;
}

bool MediaController::isFavorite(const std::string& url) const {
    return std::any_of(stations.favourites.begin(), stations.favourites.end(),
                       [&](const Station& s) { return s.url == url; });
}

void MediaController::toggleFavorite(const Station& station) {
    std::vector<Station>& favourites = stations.favourites;
    auto found =
        std::find_if(favourites.begin(), favourites.end(), [&](const Station& s) { return s.url == station.url; });
    if (found != favourites.end()) {
        favourites.erase(found);
    } else {
        favourites.push_back(station);
    }
    stationsDirty = true;
    persist();
}

void MediaController::updateFavorite(const std::string& oldUrl, const Station& station) {
    std::vector<Station>& favourites = stations.favourites;
    auto found = std::find_if(favourites.begin(), favourites.end(), [&](const Station& s) { return s.url == oldUrl; });
    if (found == favourites.end()) return;
    *found = station;
    stationsDirty = true;
    persist();
}

void MediaController::removeFavorite(const std::string& url) {
    const std::string target = url;  // url may be a favourite's own, which the erase overwrites
    std::erase_if(stations.favourites, [&](const Station& s) { return s.url == target; });
    stationsDirty = true;
    persist();
}

void MediaController::moveFavorite(std::size_t from, std::size_t to) {
    std::vector<Station>& favourites = stations.favourites;
    if (from >= favourites.size() || to >= favourites.size() || from == to) return;
    const auto first = favourites.begin();
    if (from < to) {
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(to) + 1);
    } else {
        std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
    }
    stationsDirty = true;
    persist();
}

std::size_t MediaController::importStations(const std::vector<Station>& list, const std::string& group) {
    // A set of the addresses instead of a scan per station: lists of many thousand lines meet
    // favourites of many thousand stations.
    std::unordered_set<std::string> known;
    known.reserve(stations.favourites.size() + list.size());
    for (const Station& favourite : stations.favourites) known.insert(favourite.url);
    std::size_t added = 0;
    for (const Station& station : list) {
        if (!known.insert(station.url).second) continue;
        stations.favourites.push_back(station);
        if (stations.favourites.back().group.empty()) stations.favourites.back().group = group;
        ++added;
    }
    if (added > 0) {
        stationsDirty = true;
        persist();
    }
    return added;
}

MediaController::SaveResult MediaController::saveRadioSong(const std::filesystem::path& folder) {
    if (player.nowPlaying.kind != 2) return {};
    RadioStream* stream = player.radio();
    const RadioStream::Recording song = stream != nullptr ? stream->currentSong() : RadioStream::Recording{};
    const std::string genre = currentStation ? radio::firstStationTag(currentStation->tags) : std::string();
    return velm::saveRadioSong(song, player.nowPlaying.artist, genre, folder);
}

}  // namespace velm
