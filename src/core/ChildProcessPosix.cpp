// Child processes on POSIX: posix_spawnp with file actions and attributes, so nothing runs between
// fork and exec in this (multi-threaded) program. Waits poll waitpid, which lets a cancel flag and
// a deadline end them.
#include "core/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace velm {
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(10);  // how quickly an end or a cancel is noticed
constexpr const char* kNullDevice = "/dev/null";

// The signals the program handles or ignores for itself; a child starts with their default action.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGTERM, SIGINT};

enum class Waited { Ended, Lost, Pending };

// Polls for the end of pid until the deadline or cancel; status is set when it ended.
Waited awaitEnd(pid_t pid, int& status, ChildProcess::Clock::time_point deadline, const std::atomic<bool>& cancel) {
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return Waited::Ended;
        if (done < 0 && errno != EINTR) return Waited::Lost;
        if (cancel || ChildProcess::Clock::now() >= deadline) return Waited::Pending;
        std::this_thread::sleep_for(kWaitStep);
    }
}

ChildExit exitOf(int status) {
    ChildExit end;
    end.exited = WIFEXITED(status);
    if (end.exited) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// Standard streams 0-2: the pipe's end on the piped one, /dev/null on the others when quiet.
void connectStreams(posix_spawn_file_actions_t& actions, const ChildSetup& setup, int childEnd) {
    const int piped = setup.pipe == ChildPipe::Stdin ? STDIN_FILENO
                      : setup.pipe == ChildPipe::Stdout ? STDOUT_FILENO
                                                        : -1;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (stream == piped) {
            posix_spawn_file_actions_adddup2(&actions, childEnd, stream);  // dup2 clears close-on-exec
        } else if (setup.quiet) {
            const int mode = stream == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            posix_spawn_file_actions_addopen(&actions, stream, kNullDevice, mode, 0);
        }
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

void setSignals(posix_spawnattr_t& attributes, bool ownProcessGroup) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : kDefaultSignals) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments, const ChildSetup& setup) {
    if (arguments.empty()) return std::nullopt;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (setup.pipe != ChildPipe::None && ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const bool childReads = setup.pipe == ChildPipe::Stdin;
    const int childEnd = childReads ? fds[0] : fds[1];
    const int parentEnd = childReads ? fds[1] : fds[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    connectStreams(actions, setup, childEnd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setSignals(attributes, setup.ownProcessGroup);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (childEnd >= 0) ::close(childEnd);
    if (spawned != 0) {
        if (parentEnd >= 0) ::close(parentEnd);
        return std::nullopt;
    }
    ChildProcess child;
    child.pid_ = pid;
    child.pipe_ = parentEnd;
    child.ownGroup_ = setup.ownProcessGroup;
    return child;
}

ChildProcess::~ChildProcess() {
    kill();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pipe_(std::exchange(other.pipe_, -1)), ownGroup_(other.ownGroup_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill();
        pid_ = std::exchange(other.pid_, -1);
        pipe_ = std::exchange(other.pipe_, -1);
        ownGroup_ = other.ownGroup_;
    }
    return *this;
}

void ChildProcess::closePipe() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
}

std::optional<ChildExit> ChildProcess::wait(Clock::time_point deadline, const std::atomic<bool>& cancel) {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    switch (awaitEnd(pid_, status, deadline, cancel)) {
        case Waited::Ended: pid_ = -1; return exitOf(status);
        case Waited::Lost: pid_ = -1; return std::nullopt;  // reaped elsewhere: nothing left to kill
        case Waited::Pending: kill(); return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ChildExit> ChildProcess::wait(Clock::time_point deadline) {
    const std::atomic<bool> never{false};
    return wait(deadline, never);
}

void ChildProcess::kill() {
    closePipe();
    if (pid_ <= 0) return;
    // An ended but unreaped child keeps its process id (and group), so the signal cannot hit another.
    ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
    }
    pid_ = -1;
}

void ChildProcess::reapInBackground(Clock::duration waitLimit) {
    closePipe();
    if (pid_ <= 0) return;
    const pid_t pid = std::exchange(pid_, -1);
    try {
        // No deadline on purpose: the thread holds nobody up and ends with the child.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
        return;
    } catch (const std::system_error&) {
    }
    int status = 0;
    const std::atomic<bool> never{false};
    awaitEnd(pid, status, Clock::now() + waitLimit, never);
}

}  // namespace velm
