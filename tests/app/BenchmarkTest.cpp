// The GPU benchmark's blocks and table: warm-up frames never recorded, samples only for the block's
// mode, the 95th percentile at index 114 of 120, one sample, rows sorted by mean, the header.
#include <gtest/gtest.h>

#include "app/Benchmark.h"

#include <sstream>
#include <string>
#include <vector>

namespace velm {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Benchmark, BlocksRecordOnlyAfterTheWarmUpAndForTheirMode) {
    Benchmark bench;
    int mode = 5;  // the user's mode before the first block
    for (int n = 0; n < 52 * 180; ++n) {
        const auto next = bench.step(n, n % 180 == 100 ? -1.0f : 2.0f, mode);
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, n / 180);
        mode = *next;
    }
    EXPECT_FALSE(bench.step(52 * 180, 2.0f, mode));
    for (const auto& samples : bench.times) EXPECT_EQ(samples.size(), 119u);  // 120 minus the missing time

    Benchmark other;
    other.step(60, 1.0f, 7);  // frame 60 of block 0 while mode 7 still shows: not mode 0's time
    EXPECT_TRUE(other.times[0].empty());
    other.step(59, 1.0f, 0);
    EXPECT_TRUE(other.times[0].empty());
}

TEST(Benchmark, AChosenListMeasuresOnlyItsModesInItsOrder) {
    Benchmark bench(Benchmark::modesFromList("30, 3,x,99,-1,21"));
    int mode = 0;
    std::vector<int> shown;
    for (int n = 0;; ++n) {
        const auto next = bench.step(n, 1.0f, mode);
        if (!next) break;
        if (n % 180 == 0) shown.push_back(*next);
        mode = *next;
    }
    EXPECT_EQ(shown, (std::vector<int>{30, 3, 21}));
    EXPECT_EQ(bench.times[30].size(), 120u);
    EXPECT_EQ(bench.times[21].size(), 120u);
    EXPECT_TRUE(bench.times[0].empty());
    for (const char* none : {static_cast<const char*>(nullptr), "", "x,99"}) {
        EXPECT_EQ(Benchmark::modesFromList(none).size(), 52u) << (none ? none : "null");
    }
}

TEST(Benchmark, TableSortsByMeanWithThePercentileAtIndex114) {
    std::vector<std::vector<float>> times(52);
    for (int i = 0; i < 120; ++i) times[3].push_back(static_cast<float>(i));  // mean 59.5, p95 114
    times[20] = {7.25f};                                                       // one sample
    times[12] = {100.0f, 200.0f};
    const std::vector<std::string> table = lines(Benchmark::table(times, 160, 90));
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], "GPU-Zeit je Modus bei 160x90 (ms, Mittel / 95 %):");
    EXPECT_EQ(table[1], "  12  150.00  200.00  Mandelbulb");
    EXPECT_EQ(table[2], "   3   59.50  114.00  Horizont");
    EXPECT_EQ(table[3], "  20    7.25    7.25  Singularität");
    EXPECT_EQ(lines(Benchmark::table(std::vector<std::vector<float>>(52), 1, 1)).size(), 1u);
}

}  // namespace
}  // namespace velm
