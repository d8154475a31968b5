// The user's screenshots: named by the local time, never replacing a file (a counter is added when
// the name is taken), encoded and written on a worker thread so the frame loop does not stall.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velm {

// "Velmoria_%Y-%m-%d_%H-%M-%S.png" of the local time; with counter > 1 "_<counter>" comes before ".png".
std::string screenshotName(std::time_t when, int counter = 1);

// Creates a new empty file in folder under the first free name for `when` (counter 1, 2, ...), so
// no other screenshot can take or replace it. Empty when the folder cannot take a new file.
std::optional<std::filesystem::path> reserveScreenshotFile(const std::filesystem::path& folder, std::time_t when);

class ScreenshotWriter {
public:
    struct Result {
        std::filesystem::path path;  // the reserved file, empty when none could be reserved
        bool written = false;        // the whole PNG is on disk
    };

    ScreenshotWriter() = default;
    ~ScreenshotWriter() = default;  // the worker finishes its file before the writer goes
    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Waits for the previous screenshot, reserves its file in folder and writes the pixels (RGBA8,
    // bottom row first) there on the worker. The outcome is logged and comes back through takeResult.
    void save(const std::filesystem::path& folder, std::time_t when, int width, int height,
              std::vector<std::uint8_t> pixels);

    // The outcome of a finished screenshot, once; empty while it is written or when none was taken.
    std::optional<Result> takeResult();

    // Blocks until the running screenshot is on disk.
    void wait();

    // The status toast for an outcome: the saved file's name, or that saving failed.
    static std::string toastText(const Result& result);

private:
    void finish(Result result);

    std::mutex mutex;               // guards finished
    std::optional<Result> finished; // written by the worker, taken on the main thread
    std::jthread worker;            // last member: joined before the rest goes
};

}  // namespace velm
