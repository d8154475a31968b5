// A stand-in for a desktop music player on a private session bus (support/PrivateBus.h): a small
// MPRIS 2 player whose answers the test sets.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace velm::test {

class FakeMprisPlayer {
public:
    struct Track {
        std::string status = "Playing";  // PlaybackStatus
        std::string title;
        std::vector<std::string> artists;
        std::string album;
        std::string artUrl;
        std::int64_t lengthUs = 0;
        double positionSeconds = 0;  // at the moment it was set; runs on while playing
    };

    // Owns "org.mpris.MediaPlayer2.<suffix>" on the bus at `address`. `answers` false: reads every call
    // and never replies (a hung player). `wrongTypes`: the status comes as a number.
    FakeMprisPlayer(const std::string& address, const std::string& suffix, const std::string& identity,
                    bool answers = true, bool wrongTypes = false);
    ~FakeMprisPlayer();
    FakeMprisPlayer(const FakeMprisPlayer&) = delete;
    FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

    bool ready() const { return service.ready(); }
    void set(const Track& track);
    // Jumps the position by `seconds`.
    void seekBy(double seconds);

    std::atomic<int> playPause{0};
    std::atomic<int> nexts{0};
    std::atomic<int> previouses{0};
    std::atomic<int> calls{0};  // every method call that arrived

private:
    void handle(DBusConnection* connection, DBusMessage* message);
    void appendPlayerProperties(DBusMessageIter& dictionary);
    double positionNow() const;

    std::string identity;
    bool answers;
    bool wrongTypes;
    mutable std::mutex mutex;  // guards track and since
    Track track;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    BusService service;  // last: its thread stops before the state above goes
};

}  // namespace velm::test
