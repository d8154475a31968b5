/*
 * Makes the pictures and the GL context that the cover tests draw with, reporting setup failures
 * through gtest. The solid PNGs are filled in memory as RGBA and encoded by writePng, while the
 * JPEGs come from an ffmpeg child process. solidPng chains the helpers: it writes into a temporary
 * folder and reads the file back with fileBytes. The GL context is made once and shared by all
 * later callers, and waitFor polls a step for work that finishes elsewhere.
 */
#include "ui/CoverFixtures.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "playback/Process.h"
#include "render/Image.h"
#include "support/TempDir.h"

namespace velm::test {

GlContext* coverGlContext() {
    // The initialiser runs on the first call only, so its result lasts for the process. A failure
    // is kept too: later calls return null without another attempt or another reported failure.
    static std::unique_ptr<GlContext> context = [] {
        // llvmpipe's rasteriser threads synchronise inside the uninstrumented driver, which the thread
        // sanitizer misreads as races; drawing on the calling thread keeps its reports to our code.
        ::setenv("LP_NUM_THREADS", "0", 1);  // also when the caller chose a number of threads
        auto made = std::make_unique<GlContext>();
        // A display shared by many test processes may refuse a context now and then.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            opened = made->open(64, 64, "Velmoria cover test");
        }
        if (!opened) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<GlContext>();
        }
        return made;
    }();
    return context.get();
}

std::filesystem::path writeSolidPng(const std::filesystem::path& path, int width, int height, Rgb color) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = color.r;
        pixels[i + 1] = color.g;
        pixels[i + 2] = color.b;
        pixels[i + 3] = 255;
    }
    EXPECT_TRUE(writePng(path, width, height, pixels)) << path;
    return path;
}

std::vector<std::uint8_t> solidPng(int width, int height, Rgb color) {
    // The bytes are copied into the returned vector before the folder object goes out of scope, so
    // the result does not depend on the file.
    const TempDir folder("velm_png");
    return fileBytes(writeSolidPng(folder / "p.png", width, height, color));
}

std::filesystem::path writeSolidJpeg(const std::filesystem::path& path, int width, int height, const std::string& color) {
    const std::string source = "color=c=" + color + ":s=" + std::to_string(width) + "x" + std::to_string(height);
    if (!run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", "yuvj420p",
              path.string()})) {
        ADD_FAILURE() << "ffmpeg could not write " << path;
        return {};
    }
    return path;
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool waitFor(const std::function<bool()>& step, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!step()) {
        // The limit is checked only after a failed step, so the step runs at least once, even with
        // a limit of zero.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace velm::test
