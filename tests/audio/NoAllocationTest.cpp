// The analysis runs every frame on the main thread: once set up it must not touch the heap.
#include "audio/DemoSynth.h"
#include "audio/FrameAnalysis.h"
#include "audio/VoiceDetector.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};

void* allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velm {
namespace {

TEST(NoAllocationTest, FrameAnalysisAllocatesNothingOnceSetUp) {
    auto capture = std::make_unique<CaptureShared>();
    DemoSynth synth;
    std::vector<float> block(2 * 800);
    const auto feed = [&] {
        for (std::size_t i = 0; i < 800; ++i) {
            const DemoSynth::Frame f = synth.next();
            block[2 * i] = f.left;
            block[2 * i + 1] = f.right;
        }
        pushInterleaved(*capture, block.data(), 800, 2);
    };
    Settings settings;
    FrameAnalysis analysis;
    SpectrumAnalyzer mixed;
    auto second = std::make_unique<CaptureShared>();
    feed();
    analysis.analyze(settings, *capture, 1.0f / 60.0f, 0.0, true);
    mixed.update(capture->mono, second->mono, 1.0f / 60.0f);

    g_counting = true;
    for (int frame = 1; frame < 600; ++frame) {
        feed();
        const FrameAnalysisResult& result = analysis.analyze(settings, *capture, 1.0f / 60.0f, frame / 60.0, true);
        mixed.update(capture->mono, second->mono, 1.0f / 60.0f);
        ASSERT_NE(result.left, nullptr);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
}  // namespace velm
