// The GPU benchmark of "--benchmark": every mode in id order for 180 frames, the last 120 of them
// recorded, then a table sorted from the most to the least expensive mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velm {

class Benchmark {
public:
    static constexpr int kFramesPerMode = 180;
    static constexpr int kWarmUpFrames = 60;

    Benchmark();
    // Measures only these modes, in this order (ids outside the catalogue are left out).
    explicit Benchmark(const std::vector<int>& modes);

    // Frame n of the run (0 first) with the renderer's latest GPU time (negative: none yet) and the
    // current mode: records the time when it belongs to the block's mode past the warm-up, and
    // returns the mode to draw; none once every mode was measured.
    std::optional<int> step(int n, float gpuMs, int currentMode);

    // The modes named in a comma list such as "0,21,30"; every mode when the list is empty or names
    // none. The tests measure a few modes of different kinds through VELM_BENCHMARK_MODES.
    static std::vector<int> modesFromList(const char* list);

    // The table: a header with the framebuffer size, then per measured mode its id, mean and 95th
    // percentile in milliseconds and its name, largest mean first.
    static std::string table(const std::vector<std::vector<float>>& times, int width, int height);

    std::vector<std::vector<float>> times;  // GPU milliseconds per mode id

private:
    std::vector<int> modes;  // the measured modes in the order of their blocks
};

}  // namespace velm
