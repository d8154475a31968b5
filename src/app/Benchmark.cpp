#include "app/Benchmark.h"

#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace velm {

Benchmark::Benchmark() : times(kModeCount) {}

std::optional<int> Benchmark::step(int n, float gpuMs, int currentMode) {
    if (n >= kModeCount * kFramesPerMode) return std::nullopt;
    const int index = n / kFramesPerMode;
    if (n % kFramesPerMode >= kWarmUpFrames && gpuMs >= 0.0f && currentMode == index) {
        times[static_cast<std::size_t>(index)].push_back(gpuMs);
    }
    return index;
}

std::string Benchmark::table(const std::vector<std::vector<float>>& times, int width, int height) {
    struct Row {
        int mode;
        float mean;
        float p95;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i].empty()) continue;
        std::vector<float> sorted = times[i];
        std::sort(sorted.begin(), sorted.end());
        const float mean = std::accumulate(sorted.begin(), sorted.end(), 0.0f) / static_cast<float>(sorted.size());
        rows.push_back({static_cast<int>(i), mean, sorted[sorted.size() * 95 / 100]});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.mean > b.mean; });
    char line[256];
    std::snprintf(line, sizeof line, "GPU-Zeit je Modus bei %dx%d (ms, Mittel / 95 %%):\n", width, height);
    std::string out = line;
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "  %2d %7.2f %7.2f  %s\n", row.mode, static_cast<double>(row.mean),
                      static_cast<double>(row.p95), modeInfo(row.mode).name);
        out += line;
    }
    return out;
}

}  // namespace velm
