// A private D-Bus session bus for one test and services on it: the test's own dbus-daemon with its
// socket in the test's folder, stopped by its process id, and a connection that owns a well-known
// name and hands every method call to the test's stand-in on a thread of its own.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace velm::test {

// Starts its own dbus-daemon in `folder` and points this process's session bus at it.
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

// A private connection to the bus at `address`, registered (it has its unique name); null when the
// bus cannot be reached. Give it back with closeBusConnection.
DBusConnection* openBusConnection(const std::string& address);
void closeBusConnection(DBusConnection* connection);

// A connection that owns `name` on the bus at `address` and reads it on its own thread: every method
// call goes to `onCall`; after each pass over what arrived, `afterPass` (when given) may send what
// the test queued, or return false to stop reading. A stand-in declares its service as its last
// member, so the thread has stopped before the state the handlers use goes away.
class BusService {
public:
    using CallHandler = std::function<void(DBusConnection*, DBusMessage*)>;
    using PassHandler = std::function<bool(DBusConnection*)>;

    BusService(const std::string& address, const std::string& name, CallHandler onCall, PassHandler afterPass = {});
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool ready() const { return connection != nullptr; }

private:
    void run();

    DBusConnection* connection = nullptr;
    CallHandler onCall;
    PassHandler afterPass;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace velm::test
