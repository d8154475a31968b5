/*
 * Connects the remote control and the relay with the player, once per frame. A step passes the
 * settings on to both, carries out the commands that phones have sent, writes a changed queue and
 * publishes a fresh state. Commands come before the state, so a published state already contains
 * their effect. Queue writes and publishing each have their own interval, measured with the
 * caller's `now` and remembered between frames in members.
 */
#include "app/RemoteGlue.h"

#include <algorithm>
#include <cmath>

#include "app/CaptureChoice.h"
#include "app/RelayIdentity.h"
#include "core/I18n.h"
#include "playback/MediaController.h"
#include "radio/RadioStream.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

constexpr double kRadioSkip = 15;          // seconds a radio next or previous shifts
constexpr double kRadioSkipAhead = 18;     // behind live by more than this, next skips instead of going live
constexpr double kLyricLead = 0.12;        // a lyric line shows this early
// Entries after the current one that are listed with title and artist. The plain path list reaches
// much further, up to kUpcomingPaths.
constexpr std::size_t kQueueItems = 10;
constexpr std::size_t kUpcomingPaths = 2000;
constexpr int kConnecting = 3;
constexpr int kKindFile = 1;
constexpr int kKindRadio = 2;
constexpr int kLyricsFound = 2;

bool playsRadio(const MediaController& media) { return media.player.nowPlaying.kind == kKindRadio; }
bool playsFile(const MediaController& media) { return media.player.nowPlaying.kind == kKindFile; }

// Distance from the current entry to the last entry after it with this path; 0 when there is none.
int placeInQueue(const Playlist& playlist, const std::filesystem::path& path) {
    // Without a current entry there is no point to count from.
    if (!playlist.current) return 0;
    const std::size_t current = *playlist.current;
    // i is one past the index looked at, so the unsigned count cannot wrap below zero. With
    // current 2 and the path at index 5 of 6 tracks, i starts at 6 and the result is 6 - 1 - 2 =
    // 3.
    for (std::size_t i = playlist.tracks.size(); i > current + 1; --i) {
        if (playlist.tracks[i - 1].path == path) return static_cast<int>(i - 1 - current);
    }
    return 0;
}

void fillFile(RemoteState& state, const Player& player) {
    const NowPlaying& playing = player.nowPlaying;
    state.title = playing.title;
    state.artist = playing.artist;
    state.album = playing.album;
    state.position = player.position();       // 0 without a loaded deck
    state.duration = player.lengthSeconds();  // the decoder's length, else the one handed in; 0 unloaded
    // The path text is UTF-8. Going through char8_t tells filesystem::path so; a plain char string
    // would be read in the system's narrow encoding on Windows.
    state.current = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(playing.path.data()),
                                                        playing.path.size()));
    state.coverPath = state.current;
    state.coverKey = state.current.filename().string() + std::to_string(playing.title.size());
}

// For radio the player's artist field holds the station and its title field the stream's own text,
// which often has the form "Artist - Title".
void fillRadio(RemoteState& state, const Player& player) {
    state.radio = true;
    state.album = player.nowPlaying.artist;  // the station name
    const std::string& streamTitle = player.nowPlaying.title;
    // Splits at the first separator only: "A - B - C" gives artist "A" and title "B - C". The 3
    // below is the separator's length.
    const std::size_t separator = streamTitle.find(" - ");
    if (separator == std::string::npos) {
        state.title = streamTitle;
    } else {
        state.artist = streamTitle.substr(0, separator);
        state.title = streamTitle.substr(separator + 3);
    }
}

// Used when the program itself plays neither file nor radio. It replaces the playing flag set by
// buildState, but only if there is a title or an artist to show.
void fillOtherPlayer(RemoteState& state, const SystemMedia::Info& info, double wallNow) {
    if (info.title.empty() && info.artist.empty()) return;
    state.title = info.title;
    state.artist = info.artist;
    state.album = info.album;
    state.app = info.source;
    state.playing = info.playing;
    // A negative position means it is not known; the state then keeps its default.
    if (info.position >= 0) {
        // The reported position is as old as its stamp, so the time since then is added while
        // playing: 60 seconds stamped 5 seconds ago gives 65. The max keeps a clock that was set
        // back from moving the position backwards.
        double position = info.position + (info.playing ? std::max(0.0, wallNow - info.stamp) : 0.0);
        // Without this a stale report would run past the end of the track. A duration of 0 is
        // unknown and sets no limit.
        if (info.duration > 0) position = std::min(position, info.duration);
        state.position = position;
    }
    state.duration = info.duration;
    state.cover = info.artwork;
    // Built from the image size and the title, so a change of either gives a new key.
    if (!state.cover.empty()) state.coverKey = "sys" + std::to_string(state.cover.size()) + info.title;
}

std::string lyricAt(const LyricsService& lyrics, double position) {
    // Lyrics without times cannot be matched to a position.
    if (lyrics.status != kLyricsFound || !lyrics.lyrics.synced || position < 0) return {};
    std::string line;
    for (const LyricLine& candidate : lyrics.lyrics.lines) {
        // Relies on the lines being sorted by time. A line at 10.0 appears from position 9.88 on;
        // before the first line the result is empty.
        if (candidate.time > position + kLyricLead) break;
        line = candidate.text;
    }
    return line;
}

// Fills two lists with different starts: upcoming begins with the current entry itself, or at the
// front when there is none, and is filled whatever plays. The visible queue begins after the
// current entry and stays empty unless a file plays.
void fillQueue(RemoteState& state, const Playlist& playlist, bool fileplays) {
    const std::size_t first = playlist.current.value_or(0);
    for (std::size_t i = first; i < playlist.tracks.size() && state.upcoming.size() < kUpcomingPaths; ++i) {
        state.upcoming.push_back(playlist.tracks[i].path);
    }
    if (!fileplays || !playlist.current) return;
    for (std::size_t i = *playlist.current + 1; i < playlist.tracks.size() && state.queue.size() < kQueueItems; ++i) {
        const Track& track = playlist.tracks[i];
        // An untitled track is listed under its display name.
        state.queue.push_back({track.title.empty() ? track.displayName() : track.title, track.artist, track.path});
    }
}

}  // namespace

void RemoteGlue::step(Settings& settings, MediaController& media, RemoteControl* remote, RemoteRelay* relay,
                      bool fresh, double now) {
    if (remote == nullptr) return;
    // A run with fresh settings keeps the remote off, whatever the settings say.
    const bool enabled = settings.remote_enabled && !fresh;
    remote->configure(enabled, settings.remote_party, static_cast<std::uint16_t>(settings.remote_port),
                      settings.remote_token, settings.karaoke || settings.remote_karaoke_only,
                      settings.remote_guest_skip, settings.remote_guest_volume, settings.remote_guest_mode);
    // A negative limit from the settings is passed on as 0.
    remote->setWishLimit(std::max(settings.remote_wish_limit, 0));
    // Takes over the token in use when the settings have none, so the next configure call passes
    // that same token.
    if (settings.remote_token.empty()) settings.remote_token = remote->accessToken();

    bool relayOn = enabled && settings.remote_internet;
    // Must come before relayConfig, which finds no key in new settings otherwise.
    if (relayOn) ensureRelayIdentity(settings);
    const std::optional<RemoteRelay::Config> config = relayConfig(settings);
    relayOn = relayOn && config.has_value();  // never a relay with a key nobody made
    // Called on each frame, also when off, so that switching the relay off in the settings reaches
    // it. Without a configuration it gets a default one together with false.
    if (relay != nullptr) relay->configure(relayOn, config.value_or(RemoteRelay::Config{}));

    // Either way in is enough: the relay or the local server.
    const bool serving = relayOn || remote->server.running.load();
    if (serving) {
        // Phones may send wishes as fast as they like; their queue changes reach the disk at most
        // once a second, a change left over with the next frame whose second has come.
        media.holdQueueSaves = true;
        for (const RemoteCommand& command : remote->takeCommands()) carryOut(command, settings, media);
        media.holdQueueSaves = false;
        // Keeps a change that is still waiting from an earlier frame, even if this frame brought
        // none.
        queueSaveWaiting = queueSaveWaiting || media.playlistDirty;
    }
    // Stands outside the serving block, so a waiting change is still written after the remote has
    // been switched off.
    if (queueSaveWaiting && now - lastQueueSave >= kQueueSaveInterval) {
        lastQueueSave = now;
        queueSaveWaiting = !media.saveQueue();  // a failed write is tried again a second later
    }
    if (!serving) return;
    // A negative time means nothing has been published yet, so the first state goes out at once.
    if (lastStatePublish >= 0 && now - lastStatePublish < kPublishInterval) return;
    lastStatePublish = now;
    // Passes wall-clock time and not `now`, because the other player's position stamp is compared
    // with it.
    remote->publish(buildState(settings, media, static_cast<double>(std::time(nullptr))));
}

void RemoteGlue::carryOut(const RemoteCommand& command, Settings& settings, MediaController& media) {
    Player& player = media.player;
    switch (command.type) {
    case RemoteCommand::Play:
        media.togglePlay();
        break;
    case RemoteCommand::Next:
        // Radio has no next track, so this moves towards live. At 20 seconds behind it skips 15
        // and stays 5 behind; at 10 behind it goes live. The threshold above the skip length
        // leaves a few seconds of buffer after a skip.
        if (!playsRadio(media)) {
            media.next();
        } else if (player.radio() != nullptr && player.radio()->delaySeconds() > kRadioSkipAhead) {
            player.radioSeek(kRadioSkip);
        } else {
            player.radioGoLive();
        }
        break;
    case RemoteCommand::Prev:
        if (playsRadio(media)) {
            player.radioSeek(-kRadioSkip);
        } else {
            media.previous();
        }
        break;
    case RemoteCommand::Volume:
        if (!std::isfinite(command.value)) break;  // a NaN would survive the clamp
        settings.volume = static_cast<float>(std::clamp(command.value, 0.0, 1.0));
        // Setting a volume also lifts the mute, or the new value would not be heard.
        settings.muted = false;
        break;
    case RemoteCommand::ModeNext:
        settings.mode = stepMode(settings.mode, +1);
        break;
    case RemoteCommand::ModePrev:
        settings.mode = stepMode(settings.mode, -1);
        break;
    case RemoteCommand::Seek:
        // Ignored for radio and other players, and for a value that is not a finite number.
        if (playsFile(media) && std::isfinite(command.value)) player.seek(command.value);
        break;
    case RemoteCommand::Live:
        player.radioGoLive();
        break;
    case RemoteCommand::Enqueue:
    case RemoteCommand::PlayNext:
        wish(command, media);
        break;
    default:
        break;
    }
}

// Queues a track for a phone, but only if the library contains exactly this path; other paths are
// dropped without a notice.
void RemoteGlue::wish(const RemoteCommand& command, MediaController& media) {
    const Library::Snapshot snapshot = media.library->snapshot();
    if (!snapshot) return;
    // The binary search needs the snapshot sorted by path, with the same comparison as here.
    const auto found = std::lower_bound(snapshot->begin(), snapshot->end(), command.path,
                                        [](const LibraryTrack& track, const std::filesystem::path& path) {
                                            return track.path < path;
                                        });
    // lower_bound returns the first path that is not smaller, which may be a different track,
    // hence the test for equality.
    if (found == snapshot->end() || found->path != command.path) return;  // not a library track
    if (command.type == RemoteCommand::Enqueue) {
        media.enqueue({command.path});
    } else {
        media.playNext({command.path});
    }
    if (!showWish) return;
    // The place is worked out after queueing, so the new entry is counted. It is 0 when no entry
    // after the current one has this path.
    showWish(WishNotice{command.wisherName, found->displayTitle(), found->tags.artist, command.path,
                        placeInQueue(media.playlist, command.path)});
}

RemoteState RemoteGlue::buildState(const Settings& settings, MediaController& media, double wallNow) {
    RemoteState state;
    const Player& player = media.player;
    // A stream that is still connecting already counts as playing.
    state.playing = player.state == kPlayerPlaying || player.state == kConnecting;
    if (playsFile(media)) {
        fillFile(state, player);
    } else if (playsRadio(media)) {
        fillRadio(state, player);
    } else {
        fillOtherPlayer(state, media.info, wallNow);
    }
    if (player.radio() != nullptr) state.radioDelay = player.radio()->delaySeconds();
    state.volume = settings.volume;
    state.mode = i18n::tr(modeInfo(settings.mode).name);
    // Needs the position, so it has to come after the fill functions above.
    state.lyric = lyricAt(media.lyrics, state.position);
    fillQueue(state, media.playlist, playsFile(media));
    state.german = i18n::isGerman();
    return state;
}

}  // namespace velm
