/*
 * Computes the spectrum of a real block with a complex transform of half the length. The
 * constructor prepares every table for one size, so a transform only reads them and overwrites its
 * scratch arrays. Even samples become real parts and odd samples imaginary parts, written in
 * bit-reversed order; butterfly stages of doubling length then work in place. A last pass
 * separates the two interleaved spectra and joins them into the output bins.
 */
#include "audio/Fft.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace velm {
namespace {

using Complex = std::complex<float>;

// std::complex's operator* takes a slow path for infinities and NaNs; the inputs here are finite.
inline Complex multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Four lanes of plain float arithmetic (SSE on x86-64, NEON on ARM): the same operations in the same
// order as the scalar butterfly, so the results are identical.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

// memcpy allows addresses that are not 16-byte aligned, which the offsets into the stage tables
// and the split pass need.
inline Lanes load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// The angle is computed in double and rounded once, so errors do not build up along a table.
Complex unitRoot(std::size_t k, std::size_t n) {
    const double angle = -2.0 * std::numbers::pi * double(k) / double(n);
    return {float(std::cos(angle)), float(std::sin(angle))};
}

}  // namespace

Fft::Fft(std::size_t size) : n(size), half(size / 2) {
    // A power of two has a single bit set, so size & (size - 1) is zero. The minimum of 4 leaves a
    // half-size transform of 2 and one twiddle.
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
        // Mirrors the index within its bits. For n = 16, half is 8 and bits is 3, so j = 1 (001)
        // maps to 4 (100) and 3 (011) to 6 (110).
        for (int b = 0; b < bits; ++b) reversed |= std::uint32_t((j >> b) & 1u) << (bits - 1 - b);
        bitReverse[j] = reversed;
    }
    postRe.resize(half + 1);
    postIm.resize(half + 1);
    for (std::size_t k = 0; k <= half; ++k) {
        postRe[k] = post[k].real();
        postIm[k] = post[k].imag();
    }
    workRe.resize(half);
    workIm.resize(half);
    // Stage len (2, 4, ..., half) uses twiddles[(half / len) * j] for j < len / 2, stored from offset len / 2 - 1.
    stageRe.resize(half);
    stageIm.resize(half);
    // For half = 8 the stages of length 2, 4 and 8 occupy entries 0, 1 to 2 and 3 to 6, so they
    // pack without gaps or overlap.
    for (std::size_t len = 2; len <= half; len *= 2) {
        for (std::size_t j = 0; j < len / 2; ++j) {
            stageRe[len / 2 - 1 + j] = twiddles[(half / len) * j].real();
            stageIm[len / 2 - 1 + j] = twiddles[(half / len) * j].imag();
        }
    }
}

void Fft::forwardReal(std::span<const float> input, std::span<std::complex<float>> output) {
    float* __restrict re = workRe.data();
    float* __restrict im = workIm.data();
    // Packing and the bit-reversal permutation in one pass.
    for (std::size_t j = 0; j < half; ++j) {
        re[bitReverse[j]] = input[2 * j];
        im[bitReverse[j]] = input[2 * j + 1];
    }
    // The first stage's twiddle is 1: plain sums and differences.
    for (std::size_t s = 0; s < half; s += 2) {
        const float ur = re[s + 1], ui = im[s + 1];
        re[s + 1] = re[s] - ur;
        im[s + 1] = im[s] - ui;
        re[s] = re[s] + ur;
        im[s] = im[s] + ui;
    }
    // Stages must run from short to long, since each one combines pairs of finished transforms of
    // half its length.
    for (std::size_t len = 4; len <= half; len *= 2) {
        const std::size_t step = len / 2;
        const float* __restrict wr = stageRe.data() + step - 1;
        const float* __restrict wi = stageIm.data() + step - 1;
        for (std::size_t s = 0; s < half; s += len) {
            float* __restrict lowRe = re + s;
            float* __restrict lowIm = im + s;
            float* __restrict upRe = re + s + step;
            float* __restrict upIm = im + s + step;
            std::size_t j = 0;
            // All four inputs are loaded before anything is stored, because the results replace
            // them. A step of 2 is too short for the lanes and goes to the scalar loop below; from
            // 4 on, the lanes cover the whole step.
            for (; j + kLanes <= step; j += kLanes) {
                const Lanes ur = load(upRe + j), ui = load(upIm + j), lr = load(lowRe + j), li = load(lowIm + j);
                const Lanes cr = load(wr + j), ci = load(wi + j);
                const Lanes tr = cr * ur - ci * ui;
                const Lanes ti = cr * ui + ci * ur;
                store(upRe + j, lr - tr);
                store(upIm + j, li - ti);
                store(lowRe + j, lr + tr);
                store(lowIm + j, li + ti);
            }
            for (; j < step; ++j) {
                const float tr = wr[j] * upRe[j] - wi[j] * upIm[j];
                const float ti = wr[j] * upIm[j] + wi[j] * upRe[j];
                upRe[j] = lowRe[j] - tr;
                upIm[j] = lowIm[j] - ti;
                lowRe[j] = lowRe[j] + tr;
                lowIm[j] = lowIm[j] + ti;
            }
        }
    }
    // Split into the spectrum of the real input: bin k combines entries k and half - k.
    const std::size_t mask = half - 1;
    // With b conjugated, half the sum of a and b is the spectrum of the even samples, and half
    // their difference times -i that of the odd ones. The mask wraps index half to 0, so bins 0
    // and half both use entry 0, with factors 1 and -1: the sum and the difference of the even and
    // odd totals.
    const auto split = [&](std::size_t k) {
        const Complex a{re[k & mask], im[k & mask]};
        const Complex b{re[(half - k) & mask], im[(half - k) & mask]};
        const Complex even{0.5f * (a.real() + b.real()), 0.5f * (a.imag() - b.imag())};
        const Complex odd{0.5f * (a.imag() + b.imag()), -0.5f * (a.real() - b.real())};
        output[k] = even + multiply(post[k], odd);
    };
    split(0);
    std::size_t k = 1;
    // Starts at 1 because the mirrored index of bin 0 would be half, one past the scratch arrays.
    // At the last allowed k, half - 4, the mirrored reads are entries 4 down to 1.
    for (; k + kLanes <= half; k += kLanes) {
        const std::size_t m = half - k;
        const Lanes ar = load(re + k), ai = load(im + k);
        // The partner entries run backwards as k rises, so they are gathered one by one in
        // reverse.
        const Lanes br = {re[m], re[m - 1], re[m - 2], re[m - 3]};
        const Lanes bi = {im[m], im[m - 1], im[m - 2], im[m - 3]};
        const Lanes pr = load(postRe.data() + k), pi = load(postIm.data() + k);
        const Lanes evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai - bi);
        const Lanes oddRe = 0.5f * (ai + bi), oddIm = -0.5f * (ar - br);
        const Lanes outRe = evenRe + (pr * oddRe - pi * oddIm);
        const Lanes outIm = evenIm + (pr * oddIm + pi * oddRe);
        for (std::size_t lane = 0; lane < kLanes; ++lane) output[k + lane] = {outRe[lane], outIm[lane]};
    }
    // Finishes the bins the lanes left over, including Nyquist: for half = 8 the lanes do 1 to 4
    // and this does 5 to 8.
    for (; k <= half; ++k) split(k);
}

}  // namespace velm
