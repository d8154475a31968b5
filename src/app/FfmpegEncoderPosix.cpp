// The ffmpeg child process on POSIX: an argument vector (no shell) with a close-on-exec pipe as its
// standard input and no other descriptor inherited. The program ignores SIGPIPE, so a write to an
// ffmpeg that died fails with EPIPE; the child gets the default action back.
#include "app/VideoEncoder.h"

#include "core/ChildProcess.h"
#include "core/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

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
        if (child.running()) waitForChild();
    }

    bool open(const std::filesystem::path& output, const VideoFormat& videoFormat) override {
        format = videoFormat;
        std::optional<ChildProcess> started =
            ChildProcess::start(ffmpegArguments(output, format), {.pipe = ChildPipe::Stdin});
        if (!started) return failed("ffmpeg lässt sich nicht starten");
        child = std::move(*started);
        const int pipe = child.pipe();
        ::fcntl(pipe, F_SETFL, ::fcntl(pipe, F_GETFL) | O_NONBLOCK);  // writes wait in poll, with a limit
        return true;
    }

    bool addFrame(const std::uint8_t* pixels) override {
        const std::size_t size = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height) * 4;
        if (child.pipe() < 0 || !writeAll(pixels, size)) return failed("ffmpeg hat abgebrochen");
        return true;
    }

    bool addAudio(const std::int16_t*, std::size_t) override { return true; }  // ffmpeg reads the file itself
    bool needsAudio() const override { return false; }

    bool finish() override {
        if (!child.running()) return false;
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
            const ssize_t written = ::write(child.pipe(), data, size);
            if (written > 0) {
                data += written;
                size -= static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready{child.pipe(), POLLOUT, 0};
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
        child.closePipe();
        const std::optional<ChildExit> end = child.wait(std::chrono::steady_clock::now() + kFinishLimit);
        return end && end->exited ? end->code : -1;
    }

    ChildProcess child;  // its pipe is the write end of ffmpeg's standard input, -1 when closed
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
