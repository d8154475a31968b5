// A private PulseAudio server for one test: own runtime folder, home and socket, null sinks and a
// null source, started in the foreground as a child and stopped by its process id. Also points
// this test process's sound clients at it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velm::test {

class PulseServer {
public:
    PulseServer() {
        char pattern[] = "/tmp/velm-pulse-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root / "run");
        std::filesystem::create_directories(root / "home");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        socket = root / "native";
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        unsetenv("DISPLAY");  // no D-Bus autolaunch from sound clients
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "nobus").string()).c_str(), 1);
    }
    ~PulseServer() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server and waits for its socket; false when it did not come up.
    bool start() {
        std::filesystem::remove(socket);
        const std::vector<std::string> args = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
            "--load=module-null-sink sink_name=main rate=48000 sink_properties=device.description=Hauptausgang",
            "--load=module-null-sink sink_name=second rate=44100 sink_properties=device.description=Zweitausgang",
            "--load=module-null-source source_name=mic description=Testmikrofon",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()};
        pid = spawn(args, (root / "server.log").string());
        for (int i = 0; i < 200 && pid > 0; ++i) {
            if (std::filesystem::exists(socket) && run({"pactl", "info"}) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    // Runs a client command against this server and returns its exit code.
    int run(const std::vector<std::string>& args) const {
        const pid_t child = spawn(args, (root / "client.log").string());
        int status = 0;
        if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts paplay on a sink with seconds of a stereo sine; returns its process id.
    pid_t playTone(const std::string& sink, double hz, int rate, double seconds) const {
        const std::filesystem::path file = root / ("tone-" + sink + ".raw");
        std::vector<float> samples(std::size_t(seconds * rate) * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5f * float(std::sin(2.0 * 3.14159265358979 * hz * double(i / 2) / rate));
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        return spawn({"paplay", "--raw", "--format=float32le", "--channels=2", "--rate=" + std::to_string(rate),
                      "--device=" + sink, file.string()},
                     (root / "client.log").string());
    }

    static void finish(pid_t child) {
        if (child <= 0) return;
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }

    std::filesystem::path root;
    std::filesystem::path socket;

private:
    static pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = -1;
        const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return error == 0 ? child : -1;
    }

    pid_t pid = -1;
};

}  // namespace velm::test
