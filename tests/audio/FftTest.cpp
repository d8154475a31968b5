/*
 * Compares the real-input FFT with a slow reference transform on random data, then with signals
 * whose spectrum is known by hand. Both helpers return the n / 2 + 1 bins from zero frequency to
 * half the sample rate, unscaled, so a constant 1 sums to n in bin 0.
 */
#include "audio/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace velm {
namespace {

std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            // The product is reduced modulo n to keep the angle within one turn, where sine and
            // cosine lose least precision: for n = 4096, j = 4095, k = 2048 the remainder is 2048
            // and the angle is -pi.
            const double angle = -2.0 * std::numbers::pi * double((j * k) % n) / double(n);
            out[k] += double(x[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
        }
    }
    return out;
}

std::vector<std::complex<float>> transform(const std::vector<float>& x) {
    Fft fft(x.size());
    std::vector<std::complex<float>> out(x.size() / 2 + 1);
    fft.forwardReal(x, out);
    return out;
}

TEST(FftTest, RejectsSizesThatAreNoPowerOfTwoOfAtLeastFour) {
    for (const std::size_t n : {0, 1, 2, 3, 6, 1000}) {
        try {
            Fft fft(n);
            // Reached only when the constructor accepted the size; an exception of another type
            // escapes the catch and fails the test too.
            FAIL() << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "FFT-Größe muss Zweierpotenz ≥ 4 sein");
        }
    }
    EXPECT_NO_THROW(Fft(4));
    EXPECT_NO_THROW(Fft(2048));
}

TEST(FftTest, MatchesANaiveDftAcrossSizes) {
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (std::size_t n = 4; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<float> x(n);
        for (float& v : x) v = sample(random);
        const auto expected = naiveDft(x);
        const auto actual = transform(x);
        // Float rounding grows with log2(n) butterfly stages on values of size up to sqrt(n).
        const double tolerance = 2e-6 * std::log2(double(n)) * std::sqrt(double(n)) * 4.0;
        // The tolerance runs from 3.2e-5 at n = 4 to about 6.1e-3 at n = 4096.
        for (std::size_t k = 0; k <= n / 2; ++k) {
            ASSERT_NEAR(actual[k].real(), expected[k].real(), tolerance) << k;
            ASSERT_NEAR(actual[k].imag(), expected[k].imag(), tolerance) << k;
        }
    }
}

TEST(FftTest, ConstantAndAlternatingInputsLandInTheEdgeBins) {
    const auto constant = transform(std::vector<float>(2048, 1.0f));
    EXPECT_NEAR(constant[0].real(), 2048.0f, 1e-3f);
    for (std::size_t k = 1; k < constant.size(); ++k) ASSERT_LT(std::abs(constant[k]), 1e-3f) << k;

    std::vector<float> alternating(2048);
    // The sign flips with every sample, the fastest oscillation the rate can hold, so all of it
    // falls in the last bin, 2048 / 2 = 1024.
    for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 == 0 ? 1.0f : -1.0f;
    const auto nyquist = transform(alternating);
    EXPECT_NEAR(nyquist[1024].real(), 2048.0f, 1e-3f);
    for (std::size_t k = 0; k < 1024; ++k) ASSERT_LT(std::abs(nyquist[k]), 1e-3f) << k;
}

TEST(FftTest, FullScaleSineAtABinReadsHalfTheSizeThere) {
    constexpr std::size_t kN = 1024;
    std::vector<float> x(kN);
    // Exactly 37 periods fit the block, so nothing leaks into neighbouring bins.
    for (std::size_t i = 0; i < kN; ++i) x[i] = float(std::sin(2.0 * std::numbers::pi * 37.0 * double(i) / kN));
    const auto out = transform(x);
    // A real sine splits evenly between bin 37 and its mirror 1024 - 37 = 987, which is not
    // returned; 512 remains. The magnitude is taken because a sine's coefficient is imaginary.
    EXPECT_NEAR(std::abs(out[37]), kN / 2.0f, 1e-2f);
}

}  // namespace
}  // namespace velm
