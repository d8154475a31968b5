// A stand-in for the desktop's file-chooser portal on a private session bus (support/PrivateBus.h): a
// small FileChooser that records each request and answers with the Response signal the test asks for.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/PrivateBus.h"

namespace velm::test {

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

    bool ready() const { return service.ready(); }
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
    void handle(DBusConnection* connection, DBusMessage* message);
    bool sendQueued(DBusConnection* connection);

    std::mutex mutex;  // guards everything below
    std::condition_variable arrived;
    std::vector<Request> requests;
    size_t taken = 0;
    std::string caller;
    std::string handlePath;
    std::vector<std::pair<unsigned, std::vector<std::string>>> answers;  // queued for the bus thread
    bool leave = false;
    BusService service;  // last: its thread stops before the state above goes
};

}  // namespace velm::test
