// What a started program received from the test process. A fake program's first lines copy its
// descriptor table (/proc/$$/fd, as symbolic links) and its signal settings (/proc/$$/status) into a
// folder; InheritableState first gives the test process something a careless start would pass on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace velm::test {

// The signals the program ignores or handles itself, which every child must get at their default.
inline constexpr int kProgramSignals[] = {SIGPIPE, SIGTERM, SIGINT};

// Shell lines that record what the running script inherited into folder ("status" appears last).
// The status is read by the shell itself: while it starts a command it blocks every signal for a
// moment, which the command would see.
inline std::string recordInheritance(const std::filesystem::path& folder) {
    const std::string dir = folder.string();
    return "while IFS= read -r line; do echo \"$line\"; done < /proc/$$/status > '" + dir + "/status.part'\n"
           "cp -RP /proc/$$/fd '" + dir + "/fd'\n"
           "mv '" + dir + "/status.part' '" + dir + "/status'\n";
}

struct Inheritance {
    std::map<int, std::string> descriptors;  // number -> what it refers to ("/dev/null", "pipe:[..]")
    std::uint64_t ignored = 0;               // signal n is bit n-1
    std::uint64_t blocked = 0;

    bool ignores(int signal) const { return (ignored >> (signal - 1)) & 1u; }

    // The descriptors above standard error that the shell running script did not open itself.
    std::vector<std::string> strays(const std::filesystem::path& script) const {
        std::vector<std::string> found;
        for (const auto& [number, target] : descriptors) {
            if (number <= STDERR_FILENO || target == script.string()) continue;
            found.push_back(std::to_string(number) + " -> " + target);
        }
        return found;
    }
};

// The record in folder; none until the script has written it completely.
inline std::optional<Inheritance> readInheritance(const std::filesystem::path& folder) {
    std::ifstream status(folder / "status");
    if (!status) return std::nullopt;
    Inheritance inherited;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        std::string hex;
        fields >> key >> hex;
        if (key == "SigIgn:") inherited.ignored = std::stoull(hex, nullptr, 16);
        if (key == "SigBlk:") inherited.blocked = std::stoull(hex, nullptr, 16);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "fd", error)) {
        inherited.descriptors[std::stoi(entry.path().filename().string())] =
            std::filesystem::read_symlink(entry.path(), error).string();
    }
    return inherited;
}

// What this process's descriptor refers to; empty when it is closed.
inline std::string ownDescriptor(int number) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(number), error).string();
}

// While it lives, the test process holds what the program holds that no child may get: a file and a
// socket open without close-on-exec, SIGPIPE, SIGTERM and SIGINT ignored, and (in this thread, whose
// mask a started child would inherit) SIGUSR1 blocked.
class InheritableState {
public:
    explicit InheritableState(const std::filesystem::path& file)
        : file_(::open(file.c_str(), O_RDWR | O_CREAT, 0600)), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        EXPECT_GE(file_, 0);
        EXPECT_GE(socket_, 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t i = 0; i < std::size(kProgramSignals); ++i) {
            ::sigaction(kProgramSignals[i], &ignore, &saved_[i]);
        }
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask_);
    }
    ~InheritableState() {
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        for (std::size_t i = 0; i < std::size(kProgramSignals); ++i) {
            ::sigaction(kProgramSignals[i], &saved_[i], nullptr);
        }
        if (socket_ >= 0) ::close(socket_);
        if (file_ >= 0) ::close(file_);
    }
    InheritableState(const InheritableState&) = delete;
    InheritableState& operator=(const InheritableState&) = delete;

private:
    int file_;
    int socket_;
    struct sigaction saved_[std::size(kProgramSignals)] {};
    sigset_t savedMask_{};
};

}  // namespace velm::test
