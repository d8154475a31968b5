// Radix-2 FFT for real input blocks of one fixed power-of-two size: the block is packed into a
// half-size complex transform and split afterwards. Unnormalised, X[k] = sum x[j] e^(-2 pi i jk/n).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velm {

class Fft {
public:
    // Throws std::invalid_argument unless n is a power of two of at least 4.
    explicit Fft(std::size_t n);

    // input: n samples; output: n/2 + 1 bins (DC first, Nyquist last). Lengths are not checked.
    // Allocates nothing; one thread at a time (the scratch buffer is a member).
    void forwardReal(std::span<const float> input, std::span<std::complex<float>> output);

    std::size_t size() const { return n; }

private:
    std::size_t n = 0;
    std::size_t half = 0;
    std::vector<std::complex<float>> twiddles;  // e^(-2 pi i k/half), k < n/4
    std::vector<std::complex<float>> post;      // e^(-2 pi i k/n), k <= half
    std::vector<std::uint32_t> bitReverse;      // index permutation of the half-size transform
    // Scratch of the complex transform, real and imaginary parts apart so the butterflies run four
    // or eight at a time; the twiddles of each stage are laid out contiguously for the same reason.
    std::vector<float> workRe;
    std::vector<float> workIm;
    std::vector<float> stageRe;
    std::vector<float> stageIm;
    std::vector<float> postRe;
    std::vector<float> postIm;
};

}  // namespace velm
