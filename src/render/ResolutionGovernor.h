// Lowers or raises the scene resolution of each visual mode from its measured GPU time, so heavy
// modes stay within the frame budget while light ones keep full resolution. Pure arithmetic.
#pragma once
#include <array>

namespace velm {

struct ResolutionGovernor {
    static constexpr std::array<float, 5> kSteps = {1.0f, 0.85f, 0.72f, 0.6f, 0.5f};
    static constexpr int kModes = 52;

    std::array<int, kModes> level{};  // step index per mode id; 0 = full resolution
    int mode = -1;                    // mode of the previous update
    float averageMs = -1;             // smoothed GPU time; below 0 = not yet measured
    float hold = 0;                   // seconds to wait before judging again
    float overTime = 0;               // seconds the average stayed above 0.85 x budget
    float underTime = 0;              // seconds the next finer step was predicted below 0.6 x budget

    // One frame: gpuMs < 0 means no measurement yet, budgetMs <= 0 no budget.
    void update(int mode, float gpuMs, float budgetMs, float dt);
    // The scale of a mode's current level; 1 for a mode outside the catalogue.
    float scaleOf(int mode) const;
};

}  // namespace velm
