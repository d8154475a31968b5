/*
 * Saves a picture in two stages: the calling thread waits for the previous worker and claims a
 * file name on disk, then a worker encodes the PNG into that file. Success and failure both end in
 * finish, which stores one outcome under the mutex until takeResult collects it. An outcome nobody
 * collected is overwritten by the next one.
 */
#include "app/ScreenshotWriter.h"

#include "core/I18n.h"
#include "core/Log.h"
#include "render/Image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace velm {
namespace {

constexpr std::size_t kNameBuffer = 64;
constexpr int kMaxCounter = 1000;  // names tried per second before giving up

}  // namespace

std::string screenshotName(std::time_t when, int counter) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[kNameBuffer] = {};
    std::strftime(buffer, sizeof buffer, "Velmoria_%Y-%m-%d_%H-%M-%S", &local);
    if (counter <= 1) return fmt::format("{}.png", buffer);
    return fmt::format("{}_{}.png", buffer, counter);
}

std::optional<std::filesystem::path> reserveScreenshotFile(const std::filesystem::path& folder, std::time_t when) {
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
        std::filesystem::path path = folder / screenshotName(when, counter);
        // O_EXCL makes the check and the creation one step, so two writers, even in separate
        // processes, cannot both get the same name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another counter; with a missing folder or denied access the
        // next name would fail too.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void ScreenshotWriter::save(const std::filesystem::path& folder, std::time_t when, int width, int height,
                            std::vector<std::uint8_t> pixels) {
    // Joined before reserving, so two workers never run at once and the earlier outcome is stored
    // before this one can replace it.
    wait();
    const auto reserved = reserveScreenshotFile(folder, when);
    if (!reserved) {
        const std::filesystem::path wanted = folder / screenshotName(when);
        log::warn("Screenshot konnte nicht gespeichert werden: {}", wanted.string());
        finish(Result{});
        return;
    }
    // The lambda owns its path and pixels, so nothing of the caller's has to outlive this call.
    worker = std::jthread([this, path = *reserved, width, height, pixels = std::move(pixels)] {
        const bool written = writePng(path, width, height, pixels);
        if (written) {
            log::info("Screenshot gespeichert: {}", path.string());
        } else {
            std::error_code ignored;
            // The error_code overload does not throw on a failed removal; an exception leaving the
            // thread would terminate the program.
            std::filesystem::remove(path, ignored);  // give the reserved name back
            log::warn("Screenshot konnte nicht gespeichert werden: {}", path.string());
        }
        finish(Result{path, written});
    });
}

std::optional<ScreenshotWriter::Result> ScreenshotWriter::takeResult() {
    const std::lock_guard lock(mutex);
    return std::exchange(finished, std::nullopt);
}

void ScreenshotWriter::wait() {
    // Not joinable before the first save or after an earlier join, so repeated calls return at
    // once.
    if (worker.joinable()) worker.join();
}

std::string ScreenshotWriter::toastText(const Result& result) {
    if (!result.written) return i18n::tr("Speichern fehlgeschlagen");
    return std::string(i18n::tr("Screenshot gespeichert: ")) + result.path.filename().string();
}

void ScreenshotWriter::finish(Result result) {
    const std::lock_guard lock(mutex);
    finished = std::move(result);
}

}  // namespace velm
