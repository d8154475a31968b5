// Counts every allocation through the global operator new, for checks that a step, once set up,
// leaves the heap alone. The replacement operators are defined here: include this header in exactly
// one source file of a test or benchmark executable.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace velm::test {

inline std::atomic<long> g_allocationCount{0};

// Allocations so far; a check compares two readings.
inline long allocationCount() {
    return g_allocationCount.load(std::memory_order_relaxed);
}

inline void* countedAllocate(std::size_t size) {
    g_allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace velm::test

void* operator new(std::size_t size) { return velm::test::countedAllocate(size); }
void* operator new[](std::size_t size) { return velm::test::countedAllocate(size); }
// Memory from the counted new goes back with free(); GCC cannot see that the two replacements pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
