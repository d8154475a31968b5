/*
 * Drives playback from a per-frame update: it takes the player's events, moves the queue's current
 * row to match, and prepares the following track near the end of the playing one. The prepared
 * index, path and tags describe the player's second deck and must be set, shifted and cleared
 * together with it. Edge analysis runs in background tasks whose results come back through
 * futures, so the frame does not wait for decoding. Saving is split the same way: the queue is
 * written directly when changed, while the library is normally handed to its worker.
 */
#include "playback/MediaController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "core/Log.h"
#include "library/TagReader.h"
#include "playback/AutoDj.h"
#include "playback/TrackEdgeAnalysis.h"
#include "radio/StationsFile.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr double kPrepareLead = 25.0;      // seconds before the fade when the next track is opened
constexpr double kPlanningDeadline = 3.0;  // seconds before the fade when the plan is made regardless
constexpr double kEndWindow = 45.0;        // analysed end of the current track
constexpr double kStartWindow = 40.0;      // analysed start of the next track
constexpr auto kMeasureInterval = std::chrono::seconds(5);
constexpr auto kRescanInterval = std::chrono::seconds(600);
constexpr auto kSaveInterval = std::chrono::seconds(60);
constexpr float kFallbackGainDb = -6.0f;

float linearGain(float db) { return std::pow(10.0f, std::clamp(db, -30.0f, 12.0f) / 20.0f); }

bool isReady(const std::future<MediaController::EdgePair>& future) {
    // A zero wait polls without blocking; the future must be valid, so callers check that first or
    // store only valid ones.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The mean track gain (or measured gain) over the library; none when no entry has one.
std::optional<float> meanGain(const std::vector<LibraryTrack>& tracks) {
    double sum = 0;
    std::size_t count = 0;
    for (const LibraryTrack& entry : tracks) {
        // A gain from the tags wins over a measured one; entries with neither do not count towards
        // the mean.
        const std::optional<float> gain = entry.tags.trackGain ? entry.tags.trackGain : entry.measuredGain;
        if (!gain) continue;
        sum += *gain;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return static_cast<float>(sum / static_cast<double>(count));
}

}  // namespace

MediaController::MediaController(fs::path dataDirectory, PlayerOutput output)
    : playlistPath(dataDirectory / "playlist.m3u8"),
      stationsPath(dataDirectory / "stations.tsv"),
      library(std::make_unique<Library>(dataDirectory)),
      lyrics(dataDirectory / "lyrics"),
      karaoke(std::make_unique<KaraokeIndex>(dataDirectory / "karaoke.txt", dataDirectory / "lyrics")),
      player(output),
      lastSave(std::chrono::steady_clock::now()) {
    playlist.load(playlistPath);  // nothing happens without a file
    stations = loadStations(stationsPath);
}

MediaController::~MediaController() {
    // Saving comes before the waits below, so a long analysis cannot hold up the data.
    saveAll();
    // Releasing a std::async future waits for its task: shutdown waits for a running analysis here.
    retiredEdges.clear();
    pendingEdges = {};
}

// --- Per frame ----------------------------------------------------------------------------------------

void MediaController::applySettings(const Settings& settings) {
    // eqApplied forces the first hand-over even if the settings equal the members' initial values.
    // After that only changes pass, since a setGains() call makes the audio thread redesign its
    // filters.
    if (!eqApplied || settings.eq_gains != eqGains || settings.eq_enabled != eqEnabled) {
        eqGains = settings.eq_gains;
        eqEnabled = settings.eq_enabled;
        eqApplied = true;
        player.equalizer().setGains(eqGains, eqEnabled);
    }

    if (settings.normalize != normalize || settings.normalize_preamp_db != preampDb) {
        normalize = settings.normalize;
        preampDb = settings.normalize_preamp_db;
        // The playing track takes the new level at once, from the tags kept when it started.
        if (player.nowPlaying.kind == 1 && currentTags) {
            player.setGain(linearGain(gainFor(player.nowPlaying.path, *currentTags)));
        }
        // The prepared deck was opened with the old gain: prepare it again.
        if (preparedIndex) {
            player.cancelNext();
            clearPrepared();
        }
    }

    library->setMeasureLoudness(normalize != 0 && settings.measure_loudness);

    lyricsOnline = settings.lyrics_online;
    lyrics.online = settings.lyrics_online;
    karaokeEnabled = settings.karaoke;
    // Karaoke also runs with its own switch off, if the remote party mode accepts nothing else.
    karaokeActive = settings.karaoke || (settings.remote_enabled && settings.remote_party && settings.remote_karaoke_only);

    const double crossfadeSeconds = settings.crossfade_seconds;
    if (settings.transition != transition || crossfadeSeconds != crossfade) {
        transition = settings.transition;
        crossfade = crossfadeSeconds;
        // A planned switch used the old fade, so it is dropped; updateTransition() prepares and
        // plans again if the end is near.
        player.cancelNext();
        clearPrepared();
    }
}

// Background work comes first, then the player's events, then the transition, so the transition
// sees the current row already corrected. The event flags are cleared as they are read, which
// makes one event count once.
void MediaController::update() {
    player.update();

    // Measuring and rescanning wait for a running scan to end; the intervals keep both from being
    // started on every frame.
    if (!library->scanning) {
        const auto now = std::chrono::steady_clock::now();
        if (library->measureLoudness && now >= library->nextMeasure) {
            library->nextMeasure = now + kMeasureInterval;
            library->startMeasuring();
        }
        if (library->rescanAgain || now - library->lastScan > kRescanInterval) library->rescan();
    }

    karaoke->update(*library, karaokeActive, lyricsOnline);
    systemMedia.poll(info, infoGeneration);
    saveWhenDue(std::chrono::steady_clock::now());

    if (std::exchange(player.advanced, false)) {
        // The index alone is not proof, since the queue may have changed: the row must still hold
        // the prepared path.
        if (preparedIndex && *preparedIndex < playlist.tracks.size() &&
            playlist.tracks[*preparedIndex].path == preparedPath) {
            playlist.current = preparedIndex;
        } else {
            // The queue changed under the switch: mark the row of the track that really plays.
            auto it = std::find_if(playlist.tracks.begin(), playlist.tracks.end(),
                                   [&](const Track& track) { return track.path == preparedPath; });
            playlist.current = it == playlist.tracks.end()
                                   ? std::nullopt
                                   : std::optional<std::size_t>(static_cast<std::size_t>(it - playlist.tracks.begin()));
        }
        // The tags and the play are taken over before clearPrepared() wipes them.
        recordPlay(preparedPath);
        currentTags = preparedTags;
        if (transition != 0) transitioned = true;
        clearPrepared();
    }

    if (std::exchange(player.finished, false)) {
        // The current deck ended without a switch, so whatever was prepared is forgotten and a
        // track is started afresh.
        clearPrepared();
        if (playlist.tracks.empty()) {
            playlist.current.reset();
        } else if (!playlist.current || playlist.repeat == 2) {
            playTrack(playlist.current.value_or(playlist.order.empty() ? 0 : playlist.order.front()));
        } else if (const std::optional<std::size_t> following = followingTrack()) {
            playTrack(*following);
        } else {
            // The end of the queue: with no current row, the next play command starts at the front
            // of the order.
            playlist.current.reset();
        }
    }

    // Only finished tasks are released here; destroying a running std::async future would block
    // the frame until it ends.
    std::erase_if(retiredEdges, [](const std::future<EdgePair>& future) { return isReady(future); });

    if (player.nowPlaying.kind == 1 && player.state == 1) updateTransition();
}

// Starts a queue row directly, without a transition. The row becomes current even if the file
// fails to open, but only a successful start counts as a play.
void MediaController::playTrack(std::size_t index) {
    if (index >= playlist.tracks.size()) return;
    clearPrepared();
    playlist.current = index;
    // Otherwise togglePlay() could later return to the station instead of the queue.
    currentStation.reset();
    const Track track = playlist.tracks[index];
    TrackTags tags = readTags(track.path);
    currentTags = tags;
    // Set before playFile(), so the track does not begin at the level of the previous one.
    player.setGain(linearGain(gainFor(track.path, tags)));
    const NowPlaying texts = describe(track, tags);
    if (player.playFile(track.path.string(), texts.title, texts.artist, texts.album, tags.duration)) {
        playbackStarted = true;
        recordPlay(track.path);
    }
}

// Works in decibels and takes the first gain it finds: album (mode 2 only), track, measured, album
// again, the library's mean, then the fallback. In mode 1, a file with a measured -8 dB and an
// album gain of -7 dB uses -8; a preamp of 3 dB makes that -5. With normalizing off the result is
// 0, without the preamp.
float MediaController::gainFor(const fs::path& path, const TrackTags& tags) const {
    if (normalize == 0) return 0;
    const Library::Snapshot snapshot = library->snapshot();
    const LibraryTrack* entry = findEntry(*snapshot, path);
    std::optional<float> gain;
    if (normalize == 2) gain = tags.albumGain;
    if (!gain) gain = tags.trackGain;
    if (!gain && entry) gain = entry->measuredGain;
    if (!gain) gain = tags.albumGain;
    if (!gain) gain = meanGain(*snapshot);
    return std::clamp(gain.value_or(kFallbackGainDb) + preampDb, -30.0f, 6.0f);
}

void MediaController::saveWhenDue(std::chrono::steady_clock::time_point now) {
    // Plays, a newly heard station and folder changes are not followed by a command that saves; a
    // crash must not cost more than a minute of them.
    if (now - lastSave < kSaveInterval) return;
    // Set before saving, so a failed save is not repeated on every frame.
    lastSave = now;
    persist();
}

// A failed write leaves the flag set, so a later call tries again. True means that nothing is left
// to write, also when there was nothing to begin with.
bool MediaController::saveQueue() {
    if (playlistDirty && playlist.save(playlistPath)) playlistDirty = false;
    return !playlistDirty;
}

void MediaController::saveAll() {
    // A final save overrides the hold, or queue changes made under it would be lost.
    holdQueueSaves = false;
    saveQueue();
    library->save();  // written here and now, not by the library's worker: the shutdown goes on after this
    if (stationsDirty && saveStations(stations, stationsPath)) stationsDirty = false;
    karaoke->flush();
}

void MediaController::persist() {
    // While saves are held the queue stays marked as changed, and the first save after the hold
    // writes it.
    if (!holdQueueSaves) saveQueue();
    library->requestSave();  // the library's worker writes it: 20,000 tracks would stall the frame
    if (stationsDirty && saveStations(stations, stationsPath)) stationsDirty = false;
}

// --- Helpers ------------------------------------------------------------------------------------------

void MediaController::clearPrepared() {
    // Clears only the controller's record, not the player's deck; callers that still have a deck
    // loaded call player.cancelNext() as well.
    preparedIndex.reset();
    preparedPath.clear();
    preparedTags.reset();
    // Moved aside instead of destroyed, because the destructor would wait for the analysis.
    // update() releases it once it is ready.
    if (pendingEdges.valid()) retiredEdges.push_back(std::move(pendingEdges));
}

// Follows an insertion (by > 0) or removal (by < 0) at row `at`; rows before it do not move.
// Inserting two at row 3 moves a prepared row 3 to 5. Removing row 2 moves a prepared row 5 to 4
// and cancels a prepared row 2.
void MediaController::shiftPrepared(std::size_t at, std::ptrdiff_t by) {
    if (!preparedIndex || *preparedIndex < at) return;
    if (by < 0 && *preparedIndex < at + static_cast<std::size_t>(-by)) {
        // The prepared track itself left the queue.
        player.cancelNext();
        clearPrepared();
        return;
    }
    *preparedIndex = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*preparedIndex) + by);
}

// What plays when the current track ends by itself: mode 2 repeats the row, mode 1 wraps at the
// end of the order, and otherwise the end gives nothing. update() and updateTransition() both ask
// here, so the prepared track and the one started after a plain end agree.
std::optional<std::size_t> MediaController::followingTrack() const {
    const std::vector<std::size_t>& order = playlist.order;
    if (playlist.tracks.empty() || order.empty()) return std::nullopt;
    if (!playlist.current) return order.front();
    if (playlist.repeat == 2) return playlist.current;
    const std::size_t position = positionInOrder(*playlist.current);
    if (position + 1 < order.size()) return order[position + 1];
    if (playlist.repeat == 1) return order.front();
    return std::nullopt;
}

std::size_t MediaController::positionInOrder(std::size_t index) const {
    const std::vector<std::size_t>& order = playlist.order;
    // Gives order.size() for a row that is not in the order; callers must check before indexing.
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), index) - order.begin());
}

// A binary search, so the tracks must be sorted by path. The pointer refers into the given vector
// and is valid only as long as the caller keeps it alive.
const LibraryTrack* MediaController::findEntry(const std::vector<LibraryTrack>& tracks, const fs::path& path) {
    auto it = std::lower_bound(tracks.begin(), tracks.end(), path,
                               [](const LibraryTrack& entry, const fs::path& key) { return entry.path < key; });
    return it != tracks.end() && it->path == path ? &*it : nullptr;
}

bool MediaController::otherPlayerShown() const {
    // Commands go to the other player only while nothing of our own could answer them: no
    // playback, an empty queue and no station.
    return player.nowPlaying.kind == 0 && (!info.title.empty() || !info.artist.empty()) && playlist.tracks.empty() &&
           !currentStation;
}

void MediaController::recordPlay(const fs::path& path) { library->recordPlay(path); }

NowPlaying MediaController::describe(const Track& track, const TrackTags& tags) const {
    NowPlaying texts;
    texts.kind = 1;
    // The file's own tags win over the texts stored in the queue; the display name is the last
    // resort.
    texts.title = !tags.title.empty() ? tags.title : !track.title.empty() ? track.title : track.displayName();
    texts.artist = !tags.artist.empty() ? tags.artist : track.artist;
    texts.album = tags.album;
    return texts;
}

// --- Transitions --------------------------------------------------------------------------------------

void MediaController::updateTransition() {
    // The player no longer has the deck, so the record is dropped and the track can be prepared
    // again below.
    if (preparedIndex && !player.hasNext()) clearPrepared();

    const std::optional<std::size_t> want = followingTrack();
    // The path is compared too, since after an edit the same row number can hold another file.
    if (preparedIndex && (!want || *want != *preparedIndex || playlist.tracks[*want].path != preparedPath)) {
        player.cancelNext();
        clearPrepared();
    }

    const double duration = player.lengthSeconds();
    const double position = player.position();
    // Without a known length there is no end to count back from.
    if (duration <= 0 || !want) return;
    const double fade = transition != 0 ? crossfade : 0.0;
    const double remaining = duration - position;

    if (!preparedIndex) {
        // With an 8 s crossfade the next track is opened at 33 s before the end, which leaves the
        // analysis time to finish.
        if (remaining > fade + kPrepareLead) return;
        const Track& track = playlist.tracks[*want];
        TrackTags tags = readTags(track.path);
        if (!player.prepareNext(track.path.string(), describe(track, tags), tags.duration, gainFor(track.path, tags))) {
            return;
        }
        // Recorded only once the player has accepted the file; after a failure the record stays
        // empty and the next frame tries again.
        preparedIndex = want;
        preparedPath = track.path;
        preparedTags = std::move(tags);
        if (transition != 0) {
            // The task works on its own copies of both paths; the result crosses through the future.
            const fs::path currentPath = player.nowPlaying.path;
            const fs::path nextPath = preparedPath;
            // A 200 s track is analysed from 155 s; one shorter than the window is analysed from
            // its beginning.
            const double windowStart = std::max(duration - kEndWindow, 0.0);
            pendingEdges = std::async(std::launch::async, [currentPath, nextPath, windowStart] {
                return EdgePair{analyzeTrackEdge(currentPath, windowStart, kEndWindow),
                                analyzeTrackEdge(nextPath, 0.0, kStartWindow)};
            });
        }
    }

    // The switch is already scheduled, so the plan is not made a second time.
    if (player.switchFrame != 0) return;
    if (transition == 0) {
        // Without an exact length the player starts the next deck when the current one ends.
        if (player.durationExact()) player.scheduleNext(duration, 0.0, 0.0);
        return;
    }

    EdgePair edges;
    if (pendingEdges.valid() && isReady(pendingEdges)) {
        // get() empties the future, so clearPrepared() has nothing left to retire.
        edges = pendingEdges.get();
    } else if (remaining > fade + kPlanningDeadline) {
        return;
    }
    // Beat matching is requested in mode 2 only; the plan may still come back as a plain
    // crossfade.
    const TransitionPlan plan = planTransition(edges.first, duration, edges.second, fade, transition == 2);
    if (plan.beatLocked) log::info("Auto-DJ: Übergang im Takt ({:.1f} BPM)", edges.first.bpm);
    player.scheduleNext(plan.start, plan.nextOffset, plan.fade);
}

}  // namespace velm
