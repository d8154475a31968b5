#include "playback/FakeMprisPlayer.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "playback/Process.h"

namespace velm::test {
namespace {

void appendVariant(DBusMessageIter& parent, const char* signature, auto&& fill) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(&parent, DBUS_TYPE_VARIANT, signature, &variant);
    fill(variant);
    dbus_message_iter_close_container(&parent, &variant);
}

void appendEntry(DBusMessageIter& dictionary, const char* key, const char* signature, auto&& fill) {
    DBusMessageIter entry;
    dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    appendVariant(entry, signature, fill);
    dbus_message_iter_close_container(&dictionary, &entry);
}

void appendString(DBusMessageIter& iter, const std::string& text) {
    const char* value = text.c_str();
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &value);
}

}  // namespace

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    const std::filesystem::path out = folder / "bus-address.txt";
    pid = spawn({"dbus-daemon", "--session", "--nofork", "--print-address"}, out);
    for (int i = 0; i < 200 && pid > 0; ++i) {
        std::ifstream in(out);
        std::string line;
        if (std::getline(in, line) && !line.empty() && in) {
            address = line;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    if (pid > 0) stopProcess(pid);
}

FakeMprisPlayer::FakeMprisPlayer(const std::string& address, const std::string& suffix, const std::string& name,
                                 bool answer, bool wrong)
    : identity(name), answers(answer), wrongTypes(wrong) {
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection != nullptr && !dbus_bus_register(connection, &error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    if (connection != nullptr) {
        const std::string busName = "org.mpris.MediaPlayer2." + suffix;
        dbus_bus_request_name(connection, busName.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    }
    dbus_error_free(&error);
    if (connection != nullptr) thread = std::thread([this] { run(); });
}

FakeMprisPlayer::~FakeMprisPlayer() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (connection != nullptr) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
}

void FakeMprisPlayer::set(const Track& next) {
    std::lock_guard lock(mutex);
    track = next;
    since = std::chrono::steady_clock::now();
}

void FakeMprisPlayer::seekBy(double seconds) {
    std::lock_guard lock(mutex);
    track.positionSeconds = positionNow() + seconds;
    since = std::chrono::steady_clock::now();
}

double FakeMprisPlayer::positionNow() const {
    if (track.status != "Playing") return track.positionSeconds;
    return track.positionSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void FakeMprisPlayer::run() {
    while (!stop && dbus_connection_read_write(connection, 20)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                ++calls;
                if (answers) handle(message);
            }
            dbus_message_unref(message);
        }
    }
}

void FakeMprisPlayer::appendPlayerProperties(DBusMessageIter& dictionary) {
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
        const auto position = static_cast<dbus_int64_t>(positionNow() * 1e6);
        dbus_message_iter_append_basic(&v, DBUS_TYPE_INT64, &position);
    });
}

void FakeMprisPlayer::handle(DBusMessage* message) {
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
        appendVariant(out, "s", [&](DBusMessageIter& v) { appendString(v, identity); });
    } else if (member == "PlayPause") {
        ++playPause;
    } else if (member == "Next") {
        ++nexts;
        std::lock_guard lock(mutex);
        track.title += " (next)";
        track.positionSeconds = 0;
        since = std::chrono::steady_clock::now();
    } else if (member == "Previous") {
        ++previouses;
    }
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
}

}  // namespace velm::test
