// Other players on Linux: the MPRIS 2 players on the D-Bus session bus. Each pass lists the
// "org.mpris.MediaPlayer2.*" names in name order and reads their state, track and position; every
// call has a short deadline, so a player that hangs holds neither the watcher nor shutdown. Bus peers
// are not authenticated: artwork comes only over http(s) or from a plain file of bounded size.
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileRead.h"
#include "core/Http.h"
#include "core/Platform.h"
#include "core/Text.h"
#include "playback/SystemMediaWatcher.h"

namespace velm {
namespace {

constexpr std::string_view kMprisPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 500;
constexpr int kBusRetryPasses = 30;          // without a bus, connecting is tried every 31st pass
constexpr std::size_t kMaxText = 1024;       // bytes of one text from a player
constexpr std::size_t kMaxPlayers = 64;      // names looked at per pass
constexpr std::size_t kMaxArtwork = 8u << 20;
constexpr double kMicroseconds = 1e6;

enum class Status { Other, Playing, Paused };

// One player's answer in a pass, with its texts copied out of the reply so that they outlive it.
// The defaults of position and duration mean unknown and stay when the player sends nothing for
// them.
struct Sample {
    std::string name;  // bus name
    Status status = Status::Other;
    std::string title;
    std::string artist;
    std::string album;
    std::string artUrl;
    std::string identity;
    double position = -1;
    double duration = 0;
};

// Cut at a character boundary, so a huge text from a peer stays a bounded, valid text.
std::string cutText(std::string_view text) {
    if (text.size() <= kMaxText) return std::string(text);
    // The text is longer than kMaxText here, so text[end] exists. A three-byte character at 1022
    // to 1024 is dropped whole and 1022 bytes remain.
    std::size_t end = kMaxText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

// The view points into the D-Bus message and is valid only until that message is released, so
// callers copy what they keep and release the reply last. The type is tested first because a value
// of another type must not be read into a char pointer.
std::string_view stringOf(DBusMessageIter& value) {
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING &&
        dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_OBJECT_PATH) {
        return {};
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// A 64-bit integer of either sign; none for another type.
std::optional<double> integerOf(DBusMessageIter& value) {
    // Microseconds up to 2^53, about 285 years, convert to double exactly. A 32-bit integer or a
    // double gives none, which the callers turn into an unknown position or length.
    const int type = dbus_message_iter_get_arg_type(&value);
    if (type == DBUS_TYPE_INT64) {
        dbus_int64_t number = 0;
        dbus_message_iter_get_basic(&value, &number);
        return static_cast<double>(number);
    }
    if (type == DBUS_TYPE_UINT64) {
        dbus_uint64_t number = 0;
        dbus_message_iter_get_basic(&value, &number);
        return static_cast<double>(number);
    }
    return std::nullopt;
}

// The artists, an array of strings, joined with ", ".
std::string artistsOf(DBusMessageIter& value) {
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&value) != DBUS_TYPE_STRING) {
        return {};
    }
    std::string joined;
    DBusMessageIter item;
    dbus_message_iter_recurse(&value, &item);
    // The size test ends the walk once more than 1024 bytes are joined, so a huge array is not
    // collected whole; cutText then trims the overhang. "A" and "B" give "A, B".
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING && joined.size() <= kMaxText) {
        if (!joined.empty()) joined += ", ";
        joined += stringOf(item);
        dbus_message_iter_next(&item);
    }
    return cutText(joined);
}

// Calls `visit(key, value)` for each entry of an a{sv} dictionary at `iter`, the value unwrapped.
template <typename Visit>
void forEachEntry(DBusMessageIter& iter, Visit&& visit) {
    // For anything but an array of dictionary entries visit is not called, so a malformed reply
    // leaves the caller's defaults in place.
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_DICT_ENTRY) {
        return;
    }
    DBusMessageIter entries;
    dbus_message_iter_recurse(&iter, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const std::string key(stringOf(entry));
        // The order counts: the iterator first moves from the key to the value, then the type is
        // tested. A malformed entry is skipped and the walk goes on.
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
        DBusMessageIter value;
        dbus_message_iter_recurse(&entry, &value);
        visit(key, value);
    }
}

void readMetadata(DBusMessageIter& dictionary, Sample& sample) {
    forEachEntry(dictionary, [&](const std::string& key, DBusMessageIter& value) {
        if (key == "xesam:title") sample.title = cutText(stringOf(value));
        if (key == "xesam:artist") sample.artist = artistsOf(value);
        if (key == "xesam:album") sample.album = cutText(stringOf(value));
        if (key == "mpris:artUrl") sample.artUrl = cutText(stringOf(value));
        // The length arrives in microseconds: 240000000 gives 240 s. A negative value or one of
        // another type gives 0, unknown.
        if (key == "mpris:length") sample.duration = std::max(0.0, integerOf(value).value_or(0) / kMicroseconds);
    });
}

// The bytes of a regular file of 1 byte to 8 MiB (a player's embedded cover written out); else empty.
std::vector<std::uint8_t> readArtworkFile(const std::filesystem::path& path) {
    const FileContent file = readRegularFile(path, kMaxArtwork);
    if (!file.ok() || file.bytes.empty()) return {};
    return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

std::vector<std::uint8_t> fetchArtwork(const std::string& url, const std::atomic<bool>& quit) {
    if (url.starts_with("http://") || url.starts_with("https://")) {
        std::string body;
        // fetch reports a failure as a non-empty text, so an empty one means that body holds the
        // image.
        if (!http::fetch(url, body, kMaxArtwork, quit).empty()) return {};
        return std::vector<std::uint8_t>(body.begin(), body.end());
    }
    if (const auto path = text::fileUrlPath(url)) return readArtworkFile(*path);
    return {};
}

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// What lasts from one pass to the next. The watcher's run creates and uses it on its own thread,
// so it has no lock. quit refers to a flag of the owner, which must outlive this state.
struct MediaPlayers::State {
    explicit State(const std::atomic<bool>& quitFlag) : quit(quitFlag) {}
    ~State() { disconnect(); }

    bool connected();
    void disconnect();
    std::vector<std::string> playerNames();
    // The reply of a method call within the call deadline, or null.
    DBusMessage* call(DBusMessage* message);
    std::optional<Sample> sample(const std::string& name);

    const std::atomic<bool>& quit;
    DBusConnection* bus = nullptr;
    int retryCountdown = 0;
    std::string chosen;      // bus name shown last pass; empty = none
    std::string artworkKey;  // of the last pass
    std::vector<std::uint8_t> artwork;
};

// Keeps a live connection or makes a new one. A dropped connection is released and tried again in
// the same pass, because the countdown starts only after a failed attempt. An empty address counts
// as such a failure.
bool MediaPlayers::State::connected() {
    if (bus != nullptr && dbus_connection_get_is_connected(bus)) return true;
    disconnect();
    if (retryCountdown > 0) {
        --retryCountdown;
        return false;
    }
    const std::string address = platform::sessionBusAddress();
    DBusError error;
    dbus_error_init(&error);
    if (!address.empty()) bus = dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (bus != nullptr) {
        // libdbus can end the whole process when a connection drops; this keeps a vanished session
        // bus from doing so.
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        // The bus's greeting, under the same deadline as every other call.
        DBusMessage* hello = call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "Hello"));
        // A freshly opened private connection is not registered with the bus, which takes other
        // calls only after Hello. Without a reply it is of no use and is dropped.
        if (hello != nullptr) {
            dbus_message_unref(hello);
        } else {
            disconnect();
        }
    }
    if (bus == nullptr) retryCountdown = kBusRetryPasses;
    return bus != nullptr;
}

void MediaPlayers::State::disconnect() {
    if (bus == nullptr) return;
    // libdbus requires a private connection to be closed before its last reference goes. Clearing
    // the pointer afterwards makes a second call, such as the destructor's, do nothing.
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
}

// Takes over message and releases it, so callers must not touch it afterwards; the reply is theirs
// to release. A null message, as after a failed allocation, gives null just like a timeout or an
// error reply, so callers need a single test. A message that is not null needs an open bus.
DBusMessage* MediaPlayers::State::call(DBusMessage* message) {
    if (message == nullptr) return nullptr;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, kCallTimeoutMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(message);
    return reply;
}

std::vector<std::string> MediaPlayers::State::playerNames() {
    std::vector<std::string> names;
    DBusMessage* reply = call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "ListNames"));
    if (reply == nullptr) return names;
    DBusMessageIter iter;
    if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
        DBusMessageIter item;
        dbus_message_iter_recurse(&iter, &item);
        for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING; dbus_message_iter_next(&item)) {
            const std::string_view name = stringOf(item);
            if (name.starts_with(kMprisPrefix)) names.emplace_back(name);
        }
    }
    dbus_message_unref(reply);
    std::sort(names.begin(), names.end());
    // The cut comes after the sorting, so an unchanged set of names yields the same 64 in each
    // pass.
    if (names.size() > kMaxPlayers) names.resize(kMaxPlayers);
    return names;
}

// The player's state, track and position; none when it does not answer with a playback status.
std::optional<Sample> MediaPlayers::State::sample(const std::string& name) {
    DBusMessage* request = dbus_message_new_method_call(name.c_str(), kObjectPath, kProperties, "GetAll");
    const char* interface = kPlayerInterface;
    if (request != nullptr) dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(request);
    if (reply == nullptr) return std::nullopt;

    Sample sample;
    sample.name = name;
    // A peer can own a matching name and still answer without a playback status; it then takes no
    // part in the selection.
    bool readable = false;
    DBusMessageIter iter;
    if (dbus_message_iter_init(reply, &iter)) {
        forEachEntry(iter, [&](const std::string& key, DBusMessageIter& value) {
            if (key == "PlaybackStatus" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
                readable = true;
                const std::string_view status = stringOf(value);
                sample.status = status == "Playing" ? Status::Playing
                                : status == "Paused" ? Status::Paused
                                                     : Status::Other;
            } else if (key == "Metadata") {
                readMetadata(value, sample);
            } else if (key == "Position") {
                const std::optional<double> position = integerOf(value);
                // 83500000 microseconds give 83.5 s. A negative number or another type becomes -1,
                // so that it is not taken for the start of the track.
                sample.position = position && *position >= 0 ? *position / kMicroseconds : -1;
            }
        });
    }
    dbus_message_unref(reply);
    if (!readable) return std::nullopt;
    // A player that neither plays nor is paused cannot be shown, so the second call is spared.
    if (sample.status == Status::Other) return sample;

    // The display name of the player.
    request = dbus_message_new_method_call(name.c_str(), kObjectPath, kProperties, "Get");
    const char* root = kRootInterface;
    const char* property = "Identity";
    if (request != nullptr) {
        dbus_message_append_args(request, DBUS_TYPE_STRING, &root, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    }
    if (DBusMessage* identity = call(request)) {
        DBusMessageIter value;
        if (dbus_message_iter_init(identity, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&iter, &value);
            sample.identity = cutText(stringOf(value));
        }
        dbus_message_unref(identity);
    }
    return sample;
}

// libdbus needs this before it is used from several threads; repeated calls are harmless.
MediaPlayers::MediaPlayers(const std::atomic<bool>& quit) : state(std::make_unique<State>(quit)) {
    dbus_threads_init_default();
}

MediaPlayers::~MediaPlayers() = default;

// Gathers the answers of one pass, picks the player to show and remembers it in chosen, so that
// send reaches the same one. shown points into samples, which must therefore not change after the
// choice.
std::optional<SystemMedia::Info> MediaPlayers::sample() {
    State& s = *state;
    std::vector<Sample> samples;
    if (s.connected()) {
        for (const std::string& name : s.playerNames()) {
            // Each player can cost two calls of 500 ms, so 64 hanging ones would take about 64 s;
            // this test ends the pass after the player in progress.
            if (s.quit) break;
            if (std::optional<Sample> one = s.sample(name)) samples.push_back(std::move(*one));
        }
    }

    // The first player that plays; else the one shown last if it is paused; else the first paused one.
    const Sample* shown = nullptr;
    for (const Sample& one : samples) {
        if (one.status == Status::Playing) {
            shown = &one;
            break;
        }
    }
    // If A and B are paused and B was shown last, B stays although A comes first by name. Without
    // this step, pausing B would switch the display to A.
    for (const Sample& one : samples) {
        if (shown == nullptr && one.status == Status::Paused && one.name == s.chosen) shown = &one;
    }
    for (const Sample& one : samples) {
        if (shown == nullptr && one.status == Status::Paused) shown = &one;
    }
    if (shown == nullptr) {
        s.chosen.clear();
        s.artworkKey.clear();
        return std::nullopt;
    }
    s.chosen = shown->name;

    SystemMedia::Info info;
    info.title = shown->title;
    info.artist = shown->artist;
    info.album = shown->album;
    // "org.mpris.MediaPlayer2.demo" without an identity gives "demo"; playerNames lets only names
    // with the prefix through.
    info.source = !shown->identity.empty() ? shown->identity : shown->name.substr(kMprisPrefix.size());
    info.playing = shown->status == Status::Playing;
    info.position = shown->position;
    info.duration = shown->duration;
    info.stamp = wallClockNow();

    const std::string key = info.source + '\n' + info.title + '\n' + info.artist + '\n' + info.album + '\n' +
                            shown->artUrl;
    if (key != s.artworkKey) {
        // The key is stored whatever the loading brings, so a cover that fails is not requested
        // again each second but only when the player, the track or the image's URL changes. A
        // built key contains line breaks and so never equals the cleared one, which makes a player
        // that reappears load its cover anew.
        s.artworkKey = key;
        s.artwork = fetchArtwork(shown->artUrl, s.quit);
    }
    info.artwork = s.artwork;
    return info;
}

void MediaPlayers::send(int command) {
    State& s = *state;
    if (s.chosen.empty() || s.bus == nullptr) return;
    const char* method = command == 1 ? "PlayPause" : command == 2 ? "Next" : command == 3 ? "Previous" : nullptr;
    if (method == nullptr) return;
    DBusMessage* message = dbus_message_new_method_call(s.chosen.c_str(), kObjectPath, kPlayerInterface, method);
    if (message == nullptr) return;
    // The answer is not waited for: the next pass shows what the command did.
    dbus_message_set_no_reply(message, TRUE);
    // Sending only queues the message; the flush writes it out before the next pass begins.
    dbus_connection_send(s.bus, message, nullptr);
    dbus_connection_flush(s.bus);
    dbus_message_unref(message);
}

}  // namespace velm
