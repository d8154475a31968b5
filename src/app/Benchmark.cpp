/*
 * Works out, from a running frame number alone, which mode to draw and whether the frame's GPU
 * time counts, and turns the collected times into a text table. The caller passes rising frame
 * numbers to step and draws the mode it returns; samples gather in times, indexed by mode id, not
 * by block.
 */
#include "app/Benchmark.h"

#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace velm {

namespace {

std::vector<int> allModes() {
    std::vector<int> modes(kModeCount);
    std::iota(modes.begin(), modes.end(), 0);
    return modes;
}

}  // namespace

Benchmark::Benchmark() : times(kModeCount), modes(allModes()) {}

Benchmark::Benchmark(const std::vector<int>& chosen) : times(kModeCount) {
    for (const int mode : chosen) {
        // A repeated id gets a further block, whose samples join the same list in times.
        if (mode >= 0 && mode < kModeCount) modes.push_back(mode);
    }
    if (modes.empty()) modes = allModes();
}

std::optional<int> Benchmark::step(int n, float gpuMs, int currentMode) {
    const int block = n / kFramesPerMode;
    // The sign needs its own test: -1 / 180 rounds to block 0.
    if (n < 0 || block >= static_cast<int>(modes.size())) return std::nullopt;
    const int mode = modes[static_cast<std::size_t>(block)];
    // Frames 0 to 59 of a block are dropped and 60 to 179 count, so a full block gives up to 120
    // samples.
    if (n % kFramesPerMode >= kWarmUpFrames && gpuMs >= 0.0f && currentMode == mode) {
        times[static_cast<std::size_t>(mode)].push_back(gpuMs);
    }
    return mode;
}

std::vector<int> Benchmark::modesFromList(const char* list) {
    std::vector<int> modes;
    for (const char* p = list; p != nullptr && *p != '\0';) {
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;  // skip a separator or stray character
            continue;
        }
        // Checked while still a long, so an oversized number cannot wrap into a valid id.
        if (id >= 0 && id < kModeCount) modes.push_back(static_cast<int>(id));
        p = end;
    }
    return modes.empty() ? allModes() : modes;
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
        // The index stays below the size: 120 samples give 114, a single one gives 0.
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
