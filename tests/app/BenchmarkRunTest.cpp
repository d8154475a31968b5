// A "--benchmark" run on the test display at 160 x 90, of three modes of different kinds (a renderer-drawn
// mode, a full-screen shader and a GPU particle simulation; all 52 take 9360 frames): the table on standard
// output with one row per measured mode sorted by mean, exit code 0, and the user's mode back in the settings.
// The particles are the fireworks: on llvmpipe a frame of the swarm takes half a second.
#include <gtest/gtest.h>

#include "app/ProgramRunner.h"
#include "core/SettingsFile.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

TEST(BenchmarkRunTest, PrintsTheTableAndKeepsTheUsersMode) {
    test::TempDir temp("benchmark");
    test::ProgramRunner program(temp.path());
    program.isolate();
    program.environment["VELM_BENCHMARK_MODES"] = "0,13,8";  // renderer-drawn, shader, particles
    const test::Outcome run =
        program.run({"--demo", "--mode", "7", "--benchmark", "--size", "160x90", "--density", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream out(run.out);
    std::string header;
    std::getline(out, header);
    EXPECT_TRUE(header.starts_with("GPU-Zeit je Modus bei ")) << header;
    EXPECT_TRUE(header.ends_with(" (ms, Mittel / 95 %):")) << header;
    int rows = 0;
    std::vector<int> modes;
    double previous = 1e30;
    for (std::string line; std::getline(out, line); ++rows) {
        int mode = -1;
        double mean = 0;
        double p95 = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), " %d %lf %lf", &mode, &mean, &p95), 3) << line;
        modes.push_back(mode);
        EXPECT_LE(mean, previous);
        previous = mean;
    }
    EXPECT_EQ(rows, 3);
    std::sort(modes.begin(), modes.end());
    EXPECT_EQ(modes, (std::vector<int>{0, 8, 13}));
    EXPECT_EQ(loadSettings(program.configDir() / "settings.ini").mode, 7);
}

}  // namespace
}  // namespace velm
