/*
 * Checks the number conversion that settings text depends on, from both directions. parseNumber
 * must accept a text only as a whole and leave its output alone when it refuses, while
 * formatNumber must give the shortest text that reads back to the same bits. The last test repeats
 * both under a German locale, which its fixture installs for the process and removes again.
 */
#include "core/Number.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

namespace velm {
namespace {

struct NumberCase {
    const char* text;
    bool accepted;
    // Compared only for accepted texts.
    double value;
};

TEST(SettingsNumberTest, ParsesWholeFiniteDecimalNumbersOnly) {
    const NumberCase cases[] = {
        {"0.5", true, 0.5},   {"-3", true, -3.0},  {"1e3", true, 1000.0}, {"+2", true, 2.0},
        {".5", true, 0.5},    {"1.", true, 1.0},   {"1E-2", true, 0.01},  {"007", true, 7.0},
        {"", false, 0},       {" 1", false, 0},    {"1 ", false, 0},      {"1,5", false, 0},
        {"0.5x", false, 0},   {"inf", false, 0},   {"-inf", false, 0},    {"nan", false, 0},
        {"1e999", false, 0},  {"0x10", false, 0},  {"+", false, 0},       {"-", false, 0},
        {"1e", false, 0},     {"--1", false, 0},   {"\t1", false, 0},     {"1\n", false, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // 42 appears nowhere in the table, so a refused text that still wrote to its output would
        // be noticed.
        double asDouble = 42.0;
        float asFloat = 42.0f;
        EXPECT_EQ(parseNumber(c.text, asDouble), c.accepted);
        EXPECT_EQ(parseNumber<float>(c.text, asFloat), c.accepted);
        EXPECT_EQ(asDouble, c.accepted ? c.value : 42.0);
        EXPECT_EQ(asFloat, c.accepted ? static_cast<float>(c.value) : 42.0f);
    }
}

TEST(SettingsNumberTest, FloatRefusesWhatOnlyFitsADouble) {
    float asFloat = 1.0f;
    double asDouble = 1.0;
    // The largest float is about 3.4e38, so this overflows float but not double.
    EXPECT_FALSE(parseNumber("1e300", asFloat));
    EXPECT_EQ(asFloat, 1.0f);
    EXPECT_TRUE(parseNumber("1e300", asDouble));
    EXPECT_EQ(asDouble, 1e300);
}

TEST(SettingsNumberTest, WritesTheShortestForm) {
    EXPECT_EQ(formatNumber(1.0f), "1");
    // The float has to be formatted as a float: widened to double first, 0.55f would come out as
    // 0.550000011920929.
    EXPECT_EQ(formatNumber(0.55f), "0.55");
    EXPECT_EQ(formatNumber(-0.25f), "-0.25");
    EXPECT_EQ(formatNumber(0.1), "0.1");
    EXPECT_EQ(formatNumber(1e20f), "1e+20");
    EXPECT_EQ(formatNumber(1234567.5), "1234567.5");
    EXPECT_EQ(formatNumber(1781234567.0), "1781234567");
}

// A spread of bit patterns over the whole float and double range must read back exactly.
TEST(SettingsNumberTest, EveryWrittenNumberReadsBackExactly) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps at 64 bits, and the fixed start value makes a failure
        // repeatable. The float takes the upper half because the low bits of such a generator
        // repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(state >> 32));
        const auto d = std::bit_cast<double>(state);
        if (std::isfinite(f)) {
            float back = 0.0f;
            ASSERT_TRUE(parseNumber(formatNumber(f), back)) << formatNumber(f);
            // Comparing bits tells -0.0 from 0.0, which == treats as equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << formatNumber(f);
        }
        if (std::isfinite(d)) {
            double back = 0.0;
            ASSERT_TRUE(parseNumber(formatNumber(d), back)) << formatNumber(d);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << formatNumber(d);
        }
    }
}

// Under a German locale (decimal comma, point as thousands separator) for both C and C++.
class GermanLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedC_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing (scripts/setup.sh)";
        savedCpp_ = std::locale::global(std::locale("de_DE.UTF-8"));
        // A stream takes the global locale when it is constructed, so the probe has to come after
        // the switch.
        std::ostringstream probe;
        probe << 0.5;
        ASSERT_EQ(probe.str(), "0,5");  // the locale really bites on plain streams
    }

    // The C locale is restored last because setting a named C++ global locale changes it too.
    void TearDown() override {
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
    }

    std::string savedC_;
    std::locale savedCpp_;
};

TEST_F(GermanLocaleTest, NumbersStayInTheClassicForm) {
    double value = 0.0;
    EXPECT_TRUE(parseNumber("0.5", value));
    EXPECT_EQ(value, 0.5);
    EXPECT_FALSE(parseNumber("0,5", value));
    EXPECT_FALSE(parseNumber("1.234,5", value));
    // Still 0.5, so neither refused text wrote to value; read the German way, the second would
    // have given 1234.5.
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(parseNumber("1234567.25", value));
    EXPECT_EQ(value, 1234567.25);
    EXPECT_EQ(formatNumber(0.55f), "0.55");
    EXPECT_EQ(formatNumber(1234567.25), "1234567.25");
}

}  // namespace
}  // namespace velm
