// Preloaded into the program by AppRunBench: every glfwSwapBuffers is passed on and its return time
// (CLOCK_MONOTONIC, nanoseconds) recorded; at exit the stamps go to the file named by
// VELM_SWAP_LOG, one per line.
#include <dlfcn.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct GLFWwindow;

namespace {

constexpr std::size_t kMaxStamps = 1 << 20;
std::array<std::int64_t, kMaxStamps> stamps;
std::size_t count = 0;

using SwapFunction = void (*)(GLFWwindow*);

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Writer {
    ~Writer() {
        const char* path = std::getenv("VELM_SWAP_LOG");
        if (path == nullptr) return;
        std::FILE* file = std::fopen(path, "w");
        if (file == nullptr) return;
        for (std::size_t i = 0; i < count; ++i) std::fprintf(file, "%lld\n", static_cast<long long>(stamps[i]));
        std::fclose(file);
    }
} writer;

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    static const auto real = reinterpret_cast<SwapFunction>(::dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    real(window);
    if (count < kMaxStamps) stamps[count++] = monotonicNanoseconds();
}
