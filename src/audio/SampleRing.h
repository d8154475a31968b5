// Lock-free ring of float samples with one writer thread and readers on other threads.
// The writer publishes where it is about to write before touching samples, so a reader can tell
// whether its copy was overwritten while it read and retry.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velm {

template <std::size_t N>
struct alignas(64) SampleRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "ring length must be a power of two");
    static_assert(std::atomic<float>::is_always_lock_free);
    static constexpr std::size_t kLength = N;
    static constexpr std::uint64_t kMask = N - 1;
    static constexpr int kMaxCopies = 8;

    // Samples are atomics so a copy racing the writer is defined behaviour; release stores paired
    // with acquire loads make a reader that sees a new sample also see the pendingEnd before it.
    // On x86 both are plain moves.
    std::atomic<float> samples[N] = {};
    std::atomic<std::uint64_t> writePos{0};    // total samples ever written
    std::atomic<std::uint64_t> pendingEnd{0};  // where the running write will end; == writePos when idle

    // Appends n samples; writer thread only. Allocates nothing and never blocks.
    void write(const float* data, std::size_t n) {
        const std::uint64_t p = writePos.load(std::memory_order_relaxed);
        pendingEnd.store(p + n, std::memory_order_release);
        for (std::size_t i = 0; i < n; ++i) samples[(p + i) & kMask].store(data[i], std::memory_order_release);
        writePos.store(p + n, std::memory_order_release);
    }

    // Copies the newest samples into dst, newest last, zeros in front when fewer were ever written.
    // Elements at index N and beyond are left alone. Any thread but the writer.
    void readLatest(std::span<float> dst) const {
        const std::size_t n = std::min(dst.size(), N);
        for (int copy = 1;; ++copy) {
            const std::uint64_t end = writePos.load(std::memory_order_acquire);
            const std::uint64_t start = end >= n ? end - n : 0;
            const std::size_t zeros = n - static_cast<std::size_t>(end - start);
            std::fill(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(zeros), 0.0f);
            for (std::uint64_t p = start; p < end; ++p) {
                dst[zeros + static_cast<std::size_t>(p - start)] = samples[p & kMask].load(std::memory_order_acquire);
            }
            const bool overrun = start + N < pendingEnd.load(std::memory_order_acquire);
            if (!overrun || copy >= kMaxCopies) return;
        }
    }
};

}  // namespace velm
