/*
 * Answers D-Bus calls as a small music player whose track a test can change while the bus service
 * runs. Incoming messages reach the callback given to the service, which counts them and, for an
 * answering player, hands them to handle; that builds one reply and sends it. The test's calls to
 * set and seekBy share the track and its start time with the replies, so both sides take the
 * mutex. The position is not advanced by a timer but computed on demand from a stored base and the
 * time since.
 */
#include "playback/FakeMprisPlayer.h"

namespace velm::test {
namespace {

// The callback must append one complete value matching the signature. The parent may not be
// appended to until the variant is closed.
void appendVariant(DBusMessageIter& parent, const char* signature, auto&& fill) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(&parent, DBUS_TYPE_VARIANT, signature, &variant);
    fill(variant);
    dbus_message_iter_close_container(&parent, &variant);
}

void appendEntry(DBusMessageIter& dictionary, const char* key, const char* signature, auto&& fill) {
    DBusMessageIter entry;
    dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    // libdbus takes the address of the value, which for a string is the address of the pointer,
    // not the pointer itself.
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    appendVariant(entry, signature, fill);
    dbus_message_iter_close_container(&dictionary, &entry);
}

void appendString(DBusMessageIter& iter, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
}

}  // namespace

FakeMprisPlayer::FakeMprisPlayer(const std::string& address, const std::string& suffix, const std::string& name,
                                 bool answer, bool wrong)
    : identity(name),
      answers(answer),
      wrongTypes(wrong),
      service(address, "org.mpris.MediaPlayer2." + suffix, [this](DBusConnection* connection, DBusMessage* message) {
          // Counting comes before the check, so a test can see that a call reached a player that
          // never replies.
          ++calls;
          if (answers) handle(connection, message);
      }) {}

FakeMprisPlayer::~FakeMprisPlayer() = default;

void FakeMprisPlayer::set(const Track& next) {
    std::lock_guard lock(mutex);
    track = next;
    since = std::chrono::steady_clock::now();
}

void FakeMprisPlayer::seekBy(double seconds) {
    std::lock_guard lock(mutex);
    // The old start time must be read before it is replaced. A playing track set at 10 s and moved
    // by 5 s after 2 s lands on 17 s; in the other order the 2 s would be lost.
    track.positionSeconds = positionNow() + seconds;
    since = std::chrono::steady_clock::now();
}

// Callers hold the mutex. Locking it here again would deadlock, as std::mutex is not recursive.
double FakeMprisPlayer::positionNow() const {
    if (track.status != "Playing") return track.positionSeconds;
    return track.positionSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void FakeMprisPlayer::appendPlayerProperties(DBusMessageIter& dictionary) {
    // Held over the whole dictionary, so a reply never mixes the title of one track with the
    // position of another.
    std::lock_guard lock(mutex);
    if (wrongTypes) {
        appendEntry(dictionary, "PlaybackStatus", "i", [](DBusMessageIter& v) {
            const dbus_int32_t one = 1;
            dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &one);
        });
    } else {
        appendEntry(dictionary, "PlaybackStatus", "s", [&](DBusMessageIter& v) { appendString(v, track.status); });
    }
    appendEntry(dictionary, "Metadata", "a{sv}", [&](DBusMessageIter& v) {
        DBusMessageIter metadata;
        dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "{sv}", &metadata);
        appendEntry(metadata, "xesam:title", "s", [&](DBusMessageIter& x) { appendString(x, track.title); });
        appendEntry(metadata, "xesam:artist", "as", [&](DBusMessageIter& x) {
            DBusMessageIter list;
            dbus_message_iter_open_container(&x, DBUS_TYPE_ARRAY, "s", &list);
            for (const std::string& artist : track.artists) appendString(list, artist);
            dbus_message_iter_close_container(&x, &list);
        });
        appendEntry(metadata, "xesam:album", "s", [&](DBusMessageIter& x) { appendString(x, track.album); });
        // Without a cover the key is left out entirely rather than sent as an empty string.
        if (!track.artUrl.empty()) {
            appendEntry(metadata, "mpris:artUrl", "s", [&](DBusMessageIter& x) { appendString(x, track.artUrl); });
        }
        appendEntry(metadata, "mpris:length", "x", [&](DBusMessageIter& x) {
            const dbus_int64_t length = track.lengthUs;
            dbus_message_iter_append_basic(&x, DBUS_TYPE_INT64, &length);
        });
        dbus_message_iter_close_container(&v, &metadata);
    });
    appendEntry(dictionary, "Position", "x", [&](DBusMessageIter& v) {
        // Seconds become whole microseconds: 1.5 s is sent as 1500000.
        const auto position = static_cast<dbus_int64_t>(positionNow() * 1e6);
        dbus_message_iter_append_basic(&v, DBUS_TYPE_INT64, &position);
    });
}

void FakeMprisPlayer::handle(DBusConnection* connection, DBusMessage* message) {
    // A null member must not reach the std::string constructor; it becomes an empty name that
    // matches no branch.
    const std::string member = dbus_message_get_member(message) != nullptr ? dbus_message_get_member(message) : "";
    DBusMessage* reply = dbus_message_new_method_return(message);
    DBusMessageIter out;
    dbus_message_iter_init_append(reply, &out);
    if (member == "GetAll") {
        DBusMessageIter dictionary;
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &dictionary);
        appendPlayerProperties(dictionary);
        dbus_message_iter_close_container(&out, &dictionary);
    } else if (member == "Get") {
        // The requested property is not looked at: every Get returns the identity.
        appendVariant(out, "s", [&](DBusMessageIter& v) { appendString(v, identity); });
    } else if (member == "PlayPause") {
        ++playPause;
    } else if (member == "Next") {
        ++nexts;
        std::lock_guard lock(mutex);
        // The changed title lets a client see the skip, and the position restarts at zero with it.
        track.title += " (next)";
        track.positionSeconds = 0;
        since = std::chrono::steady_clock::now();
    } else if (member == "Previous") {
        ++previouses;
    }
    // The connection holds its own reference while the reply is queued, so ours is released right
    // after.
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
}

}  // namespace velm::test
