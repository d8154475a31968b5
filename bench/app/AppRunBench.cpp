// Runs the real program with the demo signal and reports, per mode: the time from starting the
// process to its first presented frame, the median and 95th percentile of the frame times, and the
// peak resident memory. Frame times are the intervals between presented frames after the first
// `kWarmUp`. The run has its own home with a settings file that lets the loop run unpaced
// (background saver off, 240 frames per second), so the figures are the work of a frame.
#include "scenes/ModeCatalog.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

// Each mode becomes one child process, and its figures come from a stamp file rather than from the
// program's output. main prepares a temporary root with the settings, then calls runOnce for each
// mode. runOnce starts the program with the swap probe preloaded, waits for it, and only then
// reads the stamps, because the probe writes them while the process exits. A mode that exits badly
// or presents no frame makes the command return 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWarmUp = 10;  // frames left out of the statistics (shader compiles, first uploads)

// The defaults describe a run that never started: when the spawn fails, runOnce returns them
// unchanged, and exit code -1 makes main count a failure.
struct Figures {
    double firstFrameMs = 0;
    double medianMs = 0;
    double p95Ms = 0;
    long peakRssKb = 0;
    int frames = 0;
    int exitCode = -1;
};

// This must stay the clock the probe stamps with; CLOCK_MONOTONIC is shared by all processes, so a
// stamp from the child can be subtracted from a start time taken here.
long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Takes the value at the rounded-down rank of a sorted copy, without interpolation. With 289
// values, p = 0.95 gives 288 * 0.95 = 273.6, so index 273. p must lie between 0 and 1.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(static_cast<double>(values.size() - 1) * p)];
}

Figures runOnce(const fs::path& root, int mode, int frames, const std::string& size) {
    const fs::path stampFile = root / "swaps.txt";
    std::vector<std::string> arguments{VELM_PROGRAM, "--demo", "--size", size, "--frames", std::to_string(frames),
                                       "--mode", std::to_string(mode)};
    std::vector<std::string> environment{"HOME=" + (root / "home").string(),
                                         "XDG_CONFIG_HOME=" + (root / "home" / ".config").string(),
                                         std::string("LD_PRELOAD=") + VELM_SWAP_PROBE,
                                         "VELM_SWAP_LOG=" + stampFile.string()};
    // The inherited copies of these three names are dropped, because a name listed twice would
    // leave it to the reader of the environment which value counts.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=") && !text.starts_with("LD_PRELOAD="))
            environment.push_back(text);
    }
    // The pointers refer to the strings' own buffers, so neither string vector may change until
    // posix_spawn has returned. Both arrays must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Figures figures;
    // Taken before the spawn, so process creation and library loading count towards the first
    // frame.
    const long long started = monotonicNanoseconds();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return figures;
    int status = 0;
    // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest peak of
    // all modes run so far.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    figures.peakRssKb = usage.ru_maxrss;

    std::vector<long long> stamps;
    std::ifstream in(stampFile);
    for (long long stamp = 0; in >> stamp;) stamps.push_back(stamp);
    figures.frames = static_cast<int>(stamps.size());
    if (stamps.empty()) return figures;
    figures.firstFrameMs = static_cast<double>(stamps.front() - started) / 1e6;
    std::vector<double> intervals;
    // Starts at 11, so the first interval is stamp 11 minus stamp 10, and 300 stamps give 289
    // intervals. With 11 stamps or fewer there is none, and both percentiles are 0.
    for (std::size_t i = static_cast<std::size_t>(kWarmUp) + 1; i < stamps.size(); ++i) {
        intervals.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6);
    }
    figures.medianMs = percentile(intervals, 0.5);
    figures.p95Ms = percentile(intervals, 0.95);
    return figures;
}

std::vector<int> parseModes(const std::string& text) {
    std::vector<int> modes;
    if (text == "all") {
        for (int id = 0; id < velm::kModeCount; ++id) modes.push_back(id);
        return modes;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        // The last piece has no comma after it; clamping npos to the text's length makes start
        // pass the end and stops the loop. "1,4" gives 1 and 4.
        const std::size_t end = std::min(text.find(',', start), text.size());
        modes.push_back(std::atoi(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return modes;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    std::string size = "1280x720";
    std::string modeText = "1";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--size") == 0) size = argv[i + 1];
        if (std::strcmp(argv[i], "--modes") == 0) modeText = argv[i + 1];
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/velm_appbench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "home" / ".config" / "Velmoria");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // first child reads it.
    std::ofstream(root / "home" / ".config" / "Velmoria" / "settings.ini")
        << "fps_mode=0\nbackground_saver=0\nshow_splash=0\n";

    std::printf("%s, %d frames per mode, demo signal\n", size.c_str(), frames);
    std::printf("mode  first frame ms  median ms  p95 ms  peak RSS MiB  exit\n");
    int failures = 0;
    for (const int mode : parseModes(modeText)) {
        const Figures f = runOnce(root, mode, frames, size);
        if (f.exitCode != 0 || f.frames == 0) ++failures;
        std::printf("%4d  %14.1f  %9.2f  %6.2f  %12.1f  %4d  %s\n", mode, f.firstFrameMs, f.medianMs, f.p95Ms,
                    static_cast<double>(f.peakRssKb) / 1024.0, f.exitCode, velm::modeInfo(mode).name);
        std::fflush(stdout);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return failures == 0 ? 0 : 1;
}
