#include "audio/Fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace velm {
namespace {

using Complex = std::complex<float>;

// std::complex's operator* takes a slow path for infinities and NaNs; the inputs here are finite.
inline Complex multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

Complex unitRoot(std::size_t k, std::size_t n) {
    const double angle = -2.0 * std::numbers::pi * double(k) / double(n);
    return {float(std::cos(angle)), float(std::sin(angle))};
}

}  // namespace

Fft::Fft(std::size_t size) : n(size), half(size / 2) {
    if (size < 4 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT-Größe muss Zweierpotenz ≥ 4 sein");
    twiddles.resize(n / 4);
    for (std::size_t k = 0; k < twiddles.size(); ++k) twiddles[k] = unitRoot(k, half);
    post.resize(half + 1);
    for (std::size_t k = 0; k <= half; ++k) post[k] = unitRoot(k, n);
    int bits = 0;
    while ((std::size_t(1) << bits) < half) ++bits;
    bitReverse.resize(half);
    for (std::size_t j = 0; j < half; ++j) {
        std::uint32_t reversed = 0;
        for (int b = 0; b < bits; ++b) reversed |= std::uint32_t((j >> b) & 1u) << (bits - 1 - b);
        bitReverse[j] = reversed;
    }
    work.resize(half);
}

void Fft::forwardReal(std::span<const float> input, std::span<std::complex<float>> output) {
    for (std::size_t j = 0; j < half; ++j) work[j] = {input[2 * j], input[2 * j + 1]};
    for (std::size_t j = 0; j < half; ++j) {
        const std::size_t r = bitReverse[j];
        if (j < r) std::swap(work[j], work[r]);
    }
    for (std::size_t len = 2; len <= half; len *= 2) {
        const std::size_t stride = half / len;
        const std::size_t step = len / 2;
        for (std::size_t s = 0; s < half; s += len) {
            Complex* lower = work.data() + s;
            Complex* upper = lower + step;
            for (std::size_t j = 0; j < step; ++j) {
                const Complex t = multiply(twiddles[stride * j], upper[j]);
                upper[j] = lower[j] - t;
                lower[j] = lower[j] + t;
            }
        }
    }
    for (std::size_t k = 0; k <= half; ++k) {
        const Complex a = work[k & (half - 1)];
        const Complex b = work[(half - k) & (half - 1)];
        const Complex even{0.5f * (a.real() + b.real()), 0.5f * (a.imag() - b.imag())};
        const Complex odd{0.5f * (a.imag() + b.imag()), -0.5f * (a.real() - b.real())};
        output[k] = even + multiply(post[k], odd);
    }
}

}  // namespace velm
