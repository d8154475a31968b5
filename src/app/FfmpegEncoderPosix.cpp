// The ffmpeg child process on POSIX: posix_spawnp with an argument vector (no shell), a close-on-exec
// pipe as its standard input and no other descriptor inherited. The program ignores SIGPIPE, so a
// write to an ffmpeg that died fails with EPIPE; the child gets the default action back.
#include "app/VideoEncoder.h"

#include "core/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace velm {
namespace {

// A frame write that makes no progress for this long counts as a hung encoder.
constexpr int kWriteStallMs = 60'000;
// Waiting for ffmpeg to finish the file (it moves the index to the front) ends after this long.
constexpr std::chrono::seconds kFinishLimit{300};

bool executableIn(const std::string& folder) {
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/ffmpeg";
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

bool searchPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        if (executableIn(std::string(rest.substr(0, colon)))) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

class FfmpegEncoder final : public VideoEncoder {
public:
    ~FfmpegEncoder() override {
        if (pipe >= 0) waitForChild();
    }

    bool open(const std::filesystem::path& output, const VideoFormat& videoFormat) override {
        format = videoFormat;
        const std::vector<std::string> arguments = ffmpegArguments(output, format);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return failed("ffmpeg lässt sich nicht starten");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);  // dup2 clears close-on-exec
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t mask;
        sigemptyset(&mask);
        posix_spawnattr_setsigmask(&attributes, &mask);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int spawned = posix_spawnp(&child, "ffmpeg", &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (spawned != 0) {
            ::close(fds[1]);
            child = -1;
            return failed("ffmpeg lässt sich nicht starten");
        }
        pipe = fds[1];
        ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK);  // writes wait in poll, with a limit
        return true;
    }

    bool addFrame(const std::uint8_t* pixels) override {
        const std::size_t size = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4;
        if (pipe < 0 || !writeAll(pixels, size)) return failed("ffmpeg hat abgebrochen");
        return true;
    }

    bool addAudio(const std::int16_t*, std::size_t) override { return true; }  // ffmpeg reads the file itself
    bool needsAudio() const override { return false; }

    bool finish() override {
        if (pipe < 0) return false;
        const int status = waitForChild();
        if (status == 0) return true;
        error = "ffmpeg meldet einen Fehler";
        log::warn("Video-Export: ffmpeg endete mit {}", status);
        return false;
    }

private:
    bool failed(const char* text) {
        error = text;
        return false;
    }

    bool writeAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(pipe, data, size);
            if (written > 0) {
                data += written;
                size -= static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready{pipe, POLLOUT, 0};
                const int polled = ::poll(&ready, 1, kWriteStallMs);
                if (polled > 0 || (polled < 0 && errno == EINTR)) continue;
            }
            return false;  // EPIPE: ffmpeg ended; 0 from poll: it stalled
        }
        return true;
    }

    // Closes the pipe and reaps the child: its exit status, or -1 when it did not exit normally or
    // had to be killed after the limit.
    int waitForChild() {
        ::close(pipe);
        pipe = -1;
        const auto deadline = std::chrono::steady_clock::now() + kFinishLimit;
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) break;
            if (done < 0 && errno != EINTR) return -1;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                child = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int pipe = -1;       // write end of the child's standard input, -1 when closed
    pid_t child = -1;
    VideoFormat format;
};

}  // namespace

bool ffmpegAvailable() {
    static const bool available = searchPath();
    return available;
}

std::unique_ptr<VideoEncoder> makeFfmpegEncoder() {
    return std::make_unique<FfmpegEncoder>();
}

}  // namespace velm
