// The hub of everything the program plays: the player, the play queue, the radio stations with the
// station directory and search, the library with its loudness and karaoke index, the lyrics service,
// and the other players' now-playing. The shell calls applySettings and update once per frame; every
// call comes from the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Settings.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "library/TrackTags.h"
#include "online/LyricsService.h"
#include "playback/Player.h"
#include "playback/Playlist.h"
#include "playback/RadioSongSave.h"
#include "playback/SystemMedia.h"
#include "playback/TrackEdge.h"
#include "radio/RadioDirectory.h"
#include "radio/Station.h"
#include "radio/StationSearch.h"

namespace velm {

class MediaController {
public:
    using EdgePair = std::pair<TrackEdge, TrackEdge>;  // end of the current track, start of the next
    using SaveResult = RadioSongSaveResult;

    // Opens the library, the queue and stations files and the audio output in `dataDirectory`;
    // nothing plays yet.
    // `output` chooses the player's device (tests pull blocks from the offline output).
    explicit MediaController(std::filesystem::path dataDirectory, PlayerOutput output = PlayerOutput::System);
    // Saves the queue, the library and the stations, waits for a running edge analysis, then stops
    // every worker.
    ~MediaController();
    MediaController(const MediaController&) = delete;
    MediaController& operator=(const MediaController&) = delete;

    void applySettings(const Settings& settings);
    void update();
    void playTrack(std::size_t index);

    // Queue and transport.
    std::size_t addPaths(const std::vector<std::filesystem::path>& paths, bool play);
    void removeTracks(std::vector<std::size_t> indices);
    void clearPlaylist();
    void next();
    void previous();
    void togglePlay();
    std::vector<Track> tracksFor(const std::vector<std::filesystem::path>& paths);
    void playFiles(const std::vector<std::filesystem::path>& paths, std::size_t index);
    void enqueue(const std::vector<std::filesystem::path>& paths);
    void playNext(const std::vector<std::filesystem::path>& paths);

    // Writes the queue file when the queue changed since it was last written; false when that failed.
    bool saveQueue();
    // Writes every file whose content changed now: the queue (also while its saves are held), the
    // library, the stations and the karaoke list. The shutdown calls it before anything that may wait.
    void saveAll();

    // Radio and the station lists; stations are told apart by their exact address.
    void playStation(const Station& station);
    bool isFavorite(const std::string& url) const;
    void toggleFavorite(const Station& station);
    void updateFavorite(const std::string& oldUrl, const Station& station);
    void removeFavorite(const std::string& url);
    void moveFavorite(std::size_t from, std::size_t to);
    // Appends the stations not yet among the favourites, each address once; a station without a group
    // gets `group`. Returns how many were added.
    std::size_t importStations(const std::vector<Station>& list, const std::string& group);
    // Saves the song the radio plays now into `folder` as a tagged MP3; nothing without radio.
    SaveResult saveRadioSong(const std::filesystem::path& folder);

    std::filesystem::path playlistPath;
    std::filesystem::path stationsPath;
    std::unique_ptr<Library> library;
    LyricsService lyrics;
    std::unique_ptr<KaraokeIndex> karaoke;
    bool karaokeEnabled = false;
    bool karaokeActive = false;
    bool lyricsOnline = true;
    Player player;
    SystemMedia systemMedia;
    SystemMedia::Info info;
    std::uint64_t infoGeneration = 0;
    Playlist playlist;
    StationStore stations;
    StationSearch search;
    RadioDirectory directory;
    std::optional<Station> currentStation;  // the station started last; none once a file starts
    bool playlistDirty = false;
    // While set, queue changes only mark the queue dirty; saveQueue writes it later. The phone remote
    // holds saves so that a burst of wishes costs one write, not one per wish.
    bool holdQueueSaves = false;
    bool stationsDirty = false;
    bool playbackStarted = false;  // one-shot: a file or a station started
    std::array<float, 10> eqGains{};
    bool eqEnabled = false;
    bool eqApplied = false;
    int normalize = 0;  // 0 off, 1 per track, 2 per album
    float preampDb = 0;
    std::optional<TrackTags> currentTags;
    int transition = 0;  // 0 gapless, 1 crossfade, 2 beat-matched
    double crossfade = 6.0;
    std::optional<std::size_t> preparedIndex;
    std::filesystem::path preparedPath;
    std::optional<TrackTags> preparedTags;
    std::future<EdgePair> pendingEdges;
    std::vector<std::future<EdgePair>> retiredEdges;
    bool transitioned = false;  // one-shot: the prepared track took over with a transition
    std::chrono::steady_clock::time_point lastSave;  // of the last minutely save

    // Called by update: once a minute writes the files whose content changed (queue, stations) and has
    // the library's worker write the library when it changed.
    void saveWhenDue(std::chrono::steady_clock::time_point now);

private:
    float gainFor(const std::filesystem::path& path, const TrackTags& tags) const;
    void updateTransition();
    void persist();
    // Forgets the prepared track (the player's deck is left to the caller) and parks its analysis.
    void clearPrepared();
    // After tracks were erased or inserted: keeps the prepared index on its track, or drops it.
    void shiftPrepared(std::size_t at, std::ptrdiff_t by);
    // Position of queue index `index` in the play order; the order's size when it is missing.
    std::size_t positionInOrder(std::size_t index) const;
    // The library entry with exactly this path in a snapshot sorted by path, or null.
    static const LibraryTrack* findEntry(const std::vector<LibraryTrack>& tracks, const std::filesystem::path& path);
    // The queue entry that follows the current one when it ends by itself; none at the end.
    std::optional<std::size_t> followingTrack() const;
    // The player shows what another program plays: nothing of our own plays or waits.
    bool otherPlayerShown() const;
    void recordPlay(const std::filesystem::path& path);
    NowPlaying describe(const Track& track, const TrackTags& tags) const;
};

}  // namespace velm
