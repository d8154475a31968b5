// Stand-ins for the desktop's session bus and its file-chooser portal: a private dbus-daemon with a
// temporary configuration, stopped by its process id, and a small FileChooser on it that records each
// request and answers with the Response signal the test asks for.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velm::test {

// Starts its own dbus-daemon in the folder and points this process's session bus at it.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::filesystem::path& folder);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    std::string address;  // empty when the daemon did not come up

private:
    pid_t pid = 0;
};

class FakePortal {
public:
    // What one OpenFile or SaveFile call carried.
    struct Request {
        std::string method;
        std::string parent;
        bool multiple = false;
        bool directory = false;
        std::string currentName;
        std::vector<std::string> patterns;  // of every filter
        std::string caller;                 // the asking connection's unique name
        std::string handle;                 // the request's object path
    };

    explicit FakePortal(const std::string& address);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return connection != nullptr; }
    // Waits up to 10 s for the next request; false when none came.
    bool waitForRequest(Request& request);
    // Answers the newest request; response 0 success, 1 cancelled, 2 other.
    void respond(unsigned response, const std::vector<std::string>& uris);
    // Leaves the bus as a crashed portal would.
    void quit();

    // Sends a Response to the request from another connection on the bus, as any program could.
    static void respondAsStranger(const std::string& address, const Request& request, const std::string& uri);

    std::atomic<int> closes{0};  // Request.Close calls that arrived

private:
    void run();
    void handle(DBusMessage* message);

    DBusConnection* connection = nullptr;
    std::mutex mutex;  // guards everything below
    std::condition_variable arrived;
    std::vector<Request> requests;
    size_t taken = 0;
    std::string caller;
    std::string handlePath;
    std::vector<std::pair<unsigned, std::vector<std::string>>> answers;  // queued for the bus thread
    bool leave = false;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace velm::test
