// The analysis runs every frame on the main thread: once set up it must not touch the heap.
#include "audio/DemoSynth.h"
#include "audio/FrameAnalysis.h"
#include "audio/VoiceDetector.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/AllocationCounter.h"

namespace velm {
namespace {

// Warms everything up with one frame, then requires the allocation count to stand still over the
// 599 frames that follow, almost ten seconds.
TEST(NoAllocationTest, FrameAnalysisAllocatesNothingOnceSetUp) {
    auto capture = std::make_unique<CaptureShared>();
    DemoSynth synth;
    // 800 stereo frames are one sixtieth of a second at 48000 Hz, so each feed matches one
    // analysed frame.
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
    // Covers the update that takes two rings; the second ring is never fed.
    SpectrumAnalyzer mixed;
    auto second = std::make_unique<CaptureShared>();
    feed();
    // Setup may allocate, so both analysers run once before the count is taken.
    analysis.analyze(settings, *capture, 1.0f / 60.0f, 0.0, true);
    mixed.update(capture->mono, second->mono, 1.0f / 60.0f);

    const long before = test::allocationCount();
    for (int frame = 1; frame < 600; ++frame) {
        feed();
        const FrameAnalysisResult& result = analysis.analyze(settings, *capture, 1.0f / 60.0f, frame / 60.0, true);
        mixed.update(capture->mono, second->mono, 1.0f / 60.0f);
        // Makes sure the stereo path really ran.
        ASSERT_NE(result.left, nullptr);
    }
    EXPECT_EQ(test::allocationCount() - before, 0);
}

}  // namespace
}  // namespace velm
