// The thumbnail worker when memory runs out: this program replaces operator new so that large
// allocations fail while the test asks for it. The worker must take a failed read as "no cover" and
// go on with the next job, rather than end the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "support/TempDir.h"
#include "ui/CoverCache.h"
#include "ui/CoverFixtures.h"

namespace {

std::atomic<std::size_t> g_failFrom{0};  // allocations of at least this many bytes fail; 0 = none

}  // namespace

void* operator new(std::size_t size) {
    const std::size_t failFrom = g_failFrom.load(std::memory_order_relaxed);
    if (failFrom != 0 && size >= failFrom) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace velm {
namespace {

namespace fs = std::filesystem;

TEST(CoverCacheAllocation, FailedAllocationInTheWorkerGivesNoCover) {
    ASSERT_NE(test::coverGlContext(), nullptr) << "no OpenGL context (is DISPLAY set?)";
    const test::TempDir files("velm_cover_alloc");
    fs::create_directories(files / "big");
    fs::create_directories(files / "small");
    std::ofstream(files / "big" / "track.mp3") << "audio";
    std::ofstream(files / "small" / "track.mp3") << "audio";
    std::ofstream(files / "big" / "cover.jpg", std::ios::binary) << std::string(5u << 20, '\xFF');
    test::writeSolidPng(files / "small" / "cover.png", 20, 10, {1, 2, 3});

    CoverCache cache;
    g_failFrom = 3u << 20;  // reading the 5 MiB picture fails
    EXPECT_EQ(cache.get(files / "big" / "track.mp3"), 0u);
    // Frames go on while the worker fails on the picture; before the mend the program ended here.
    for (int frame = 0; frame < 250; ++frame) {
        cache.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    g_failFrom = 0;

    EXPECT_EQ(cache.get(files / "big" / "track.mp3"), 0u);  // no cover, not asked again
    EXPECT_TRUE(test::waitFor([&] {
        cache.update();
        return cache.get(files / "small" / "track.mp3") != 0;
    }));
}

}  // namespace
}  // namespace velm
