// The frame timing of the interface benchmarks: frames drawn through the interface harness after a
// warm-up, each finished with glFinish, reduced to the median and 95th percentile of the whole frame
// and the median CPU time of Ui::draw and of the GUI's render; and the table rows that print them.
#pragma once

#include "UiHarness.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

namespace velm::bench {

inline constexpr float kFrameTime = 1.0f / 60.0f;
inline constexpr int kWarmUp = 30;  // frames drawn before the timing starts

struct FrameFigures {
    double medianMs = 0;
    double p95Ms = 0;
    double drawMs = 0;       // median CPU time of Ui::draw
    double guiRenderMs = 0;  // median CPU time of the GUI render
};

// The value at `fraction` (0..1) of the sorted values, nearest rank; values must not be empty.
inline double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// Times kWarmUp + `frames` frames of the harness; `beforeFrame` (when given) sets up each frame's state
// ahead of it, outside the timing.
inline FrameFigures measureFrames(test::UiHarness& harness, int frames, const std::function<void()>& beforeFrame) {
    std::vector<double> frameMs;
    std::vector<double> drawMs;
    std::vector<double> renderMs;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        if (beforeFrame) beforeFrame();
        const auto start = std::chrono::steady_clock::now();
        harness.frame(kFrameTime);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        if (i < kWarmUp) continue;
        frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        drawMs.push_back(harness.lastDrawMs);
        renderMs.push_back(harness.lastGuiRenderMs);
    }
    return {percentile(frameMs, 0.5), percentile(frameMs, 0.95), percentile(drawMs, 0.5), percentile(renderMs, 0.5)};
}

// The table's head and one row, the case names `nameWidth` characters wide.
inline void printFiguresHead(int nameWidth) {
    std::printf("%-*s %10s %10s %12s %14s\n", nameWidth, "case", "median ms", "p95 ms", "draw CPU ms", "GUI render ms");
}
inline void printFigures(int nameWidth, const char* name, const FrameFigures& f) {
    std::printf("%-*s %10.3f %10.3f %12.3f %14.3f\n", nameWidth, name, f.medianMs, f.p95Ms, f.drawMs, f.guiRenderMs);
}

}  // namespace velm::bench
