// A program started as a child process: an argument vector found on PATH (no shell), at most one
// standard stream joined to the parent by a pipe, nothing else of the parent's inherited. Waits end
// at a deadline or on a cancel flag, and a child is never left unreaped.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velm {

// The standard stream of the child that is a pipe to the parent.
enum class ChildPipe { None, Stdin, Stdout };

struct ChildSetup {
    ChildPipe pipe = ChildPipe::None;
    bool quiet = false;             // the other standard streams read and write /dev/null, not the program's
    bool ownProcessGroup = false;   // a kill then reaches everything the child started, too
};

// How a child ended.
struct ChildExit {
    bool exited = false;  // it returned or called exit; otherwise a signal ended it
    int code = 0;         // the exit code when exited
    int signal = 0;       // the ending signal otherwise
};

// The child gets: descriptors 0-2 as the setup says (the pipe's end there), every other descriptor
// closed, SIGPIPE, SIGTERM and SIGINT at their default action and no signal blocked, whatever the
// program set for itself (it ignores SIGPIPE). Destroying a running child kills and reaps it.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts arguments[0], searched on PATH, with the arguments; none when it could not be started
    // (not installed, no descriptors left).
    static std::optional<ChildProcess> start(const std::vector<std::string>& arguments, const ChildSetup& setup);

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The parent's end of the pipe (close-on-exec, blocking); -1 without one or once closed.
    int pipe() const { return pipe_; }
    // Closes the parent's end: a reading child sees the end of its input.
    void closePipe();

    bool running() const { return pid_ > 0; }

    // Waits until the child ends. When the deadline passes or cancel is set first, kills it (with its
    // process group when it has its own) and gives none; also none when it cannot be waited for.
    std::optional<ChildExit> wait(Clock::time_point deadline, const std::atomic<bool>& cancel);
    std::optional<ChildExit> wait(Clock::time_point deadline);

    // Kills the child (with its own process group) and reaps it; SIGKILL cannot be ignored, so this
    // wait ends. Closes the pipe first.
    void kill();

    // Leaves the child running and reaps it on a detached thread whenever it ends: for a program the
    // caller has no further business with, which may live on as what the user asked for (a link
    // opener can run the browser in the foreground; killing it would close the browser). Without a
    // thread to spare it is waited for here until wait limit, then given up unreaped.
    void reapInBackground(Clock::duration waitLimit);

private:
    int pid_ = -1;
    int pipe_ = -1;
    bool ownGroup_ = false;
};

}  // namespace velm
