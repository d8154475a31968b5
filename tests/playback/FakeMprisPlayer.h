// Stand-ins for the session bus and a desktop music player: a private dbus-daemon for one test,
// stopped by its process id, and a small MPRIS 2 player on it whose answers the test sets.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velm::test {

// Starts "dbus-daemon --session --nofork --print-address" and points this process's session bus at it.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    std::string address;  // empty when the daemon did not come up

private:
    pid_t pid = 0;
};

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

    bool ready() const { return connection != nullptr; }
    void set(const Track& track);
    // Jumps the position by `seconds`.
    void seekBy(double seconds);

    std::atomic<int> playPause{0};
    std::atomic<int> nexts{0};
    std::atomic<int> previouses{0};
    std::atomic<int> calls{0};  // every method call that arrived

private:
    void run();
    void handle(DBusMessage* message);
    void appendPlayerProperties(DBusMessageIter& dictionary);
    double positionNow() const;

    DBusConnection* connection = nullptr;
    std::string identity;
    bool answers;
    bool wrongTypes;
    mutable std::mutex mutex;  // guards track and since
    Track track;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace velm::test
