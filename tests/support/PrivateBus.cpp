/*
 * Starts a dbus-daemon as a child process and runs test services on it through libdbus. The daemon
 * prints its address into a file in the test's folder; the constructor polls that file and puts
 * the address in the environment. A service opens its own connection to that address, requests its
 * name and reads messages on its own thread. The bus has to be up before services are built on it,
 * since an unreachable address leaves them without connection or thread.
 */
#include "support/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

extern char** environ;

namespace velm::test {
namespace {

// A session bus that listens only in the test's folder and lets every connection own any name.
constexpr const char* kBusConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:dir=FOLDER</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

constexpr auto kPollStep = std::chrono::milliseconds(25);
constexpr int kPollSteps = 200;  // 5 s for the daemon to start or to end
constexpr int kReadMs = 10;      // how long one pass of a service waits for the bus

}  // namespace

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
    std::string config = kBusConfig;
    config.replace(config.find("FOLDER"), 6, folder.string());
    const std::string configPath = (folder / "bus.conf").string();
    std::ofstream(configPath) << config;
    const std::string out = (folder / "bus-address.txt").string();
    std::string configOption = "--config-file=" + configPath;
    // With --nofork the daemon stays our direct child, so pid is the one to signal and to wait
    // for.
    char* argv[] = {const_cast<char*>("dbus-daemon"), configOption.data(), const_cast<char*>("--print-address"),
                    const_cast<char*>("--nofork"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A pid of 0 skips the polling below and tells the destructor that there is nothing to stop.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < kPollSteps && pid > 0; ++i) {
        std::ifstream in(out);
        std::string line;
        if (std::getline(in, line) && !line.empty() && in) {
            address = line;
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < kPollSteps; ++i) {
        // waitpid gives 0 while the daemon still runs; anything else means that it has been reaped
        // or is no longer ours to wait for.
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(kPollStep);
    }
    kill(pid, SIGKILL);
    // After SIGKILL this blocking wait collects the child, so no zombie is left.
    waitpid(pid, nullptr, 0);
}

DBusConnection* openBusConnection(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in the process, so closing it
    // affects only its owner.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection != nullptr && !dbus_bus_register(connection, &error)) {
        closeBusConnection(connection);
        connection = nullptr;
    }
    dbus_error_free(&error);
    return connection;
}

void closeBusConnection(DBusConnection* connection) {
    if (connection == nullptr) return;
    // libdbus wants a private connection closed before its last reference goes.
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

BusService::BusService(const std::string& address, const std::string& name, CallHandler call, PassHandler pass)
    : onCall(std::move(call)), afterPass(std::move(pass)) {
    dbus_threads_init_default();
    connection = openBusConnection(address);
    if (connection == nullptr) return;
    // With this off, losing the bus ends the reading loop and not the test process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_request_name(connection, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    dbus_error_free(&error);
    thread = std::thread([this] { run(); });
}

BusService::~BusService() {
    stop = true;
    // The thread must have ended before the connection it reads from is closed; it sees the flag
    // after its current pass.
    if (thread.joinable()) thread.join();
    closeBusConnection(connection);
}

void BusService::run() {
    // The read returns false once the connection is lost, which ends the loop as well.
    while (!stop && dbus_connection_read_write(connection, kReadMs)) {
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            // Signals and replies are taken off the queue too, but dropped.
            if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) onCall(connection, message);
            dbus_message_unref(message);
        }
        if (afterPass && !afterPass(connection)) return;
    }
}

}  // namespace velm::test
