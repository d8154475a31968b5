// Speed of the lyrics code on the paths that run often: reading and writing a large synced LRC with
// word stamps, the lookup on a warm cache as the karaoke index checks its tracks, and the lyrics
// service under 100 quick track changes while the database stalls every request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>

#include "online/Lyrics.h"
#include "online/LyricsLookup.h"
#include "online/LyricsService.h"
#include "support/LoopbackServer.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLrcBytes = 512 * 1024;
constexpr int kTracks = 10000;
constexpr int kServiceRequests = 100;

// A synced LRC of about 512 KiB: every line with its stamp and a stamp before each word.
std::string largeLrc() {
    static const std::vector<std::string> words = {"Wenn ", "die ", "Nacht ", "über ", "der ", "Stadt ", "leise ", "singt"};
    std::string text = "[ar:Bench]\n[ti:Large]\n";
    double time = 0;
    while (text.size() < kLrcBytes - 200) {
        fmt::format_to(std::back_inserter(text), "[{:02d}:{:05.2f}]", static_cast<int>(time / 60), std::fmod(time, 60.0));
        for (const std::string& word : words) {
            fmt::format_to(std::back_inserter(text), "<{:02d}:{:05.2f}>{}", static_cast<int>(time / 60), std::fmod(time, 60.0), word);
            time += 0.31;
        }
        text += '\n';
    }
    return text;
}

void BM_ParseLrc(benchmark::State& state) {
    const std::string text = largeLrc();
    for (auto _ : state) benchmark::DoNotOptimize(parseLrc(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["lines"] = static_cast<double>(parseLrc(text).lines.size());
}
BENCHMARK(BM_ParseLrc)->Unit(benchmark::kMillisecond);

void BM_ToLrc(benchmark::State& state) {
    const Lyrics lyrics = parseLrc(largeLrc());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = toLrc(lyrics);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ToLrc)->Unit(benchmark::kMillisecond);

fs::path makeFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    return ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

void writeFile(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// 10,000 tracks as the karaoke index asks for them: half cached lyrics, half fresh markers; each
// with an audio path whose side-car is looked for. The stand-in counts requests (there must be none).
void BM_FindLyricsWarmCache(benchmark::State& state) {
    const fs::path folder = makeFolder("velm_lyrics_bench");
    const fs::path cache = folder / "lyrics";
    fs::create_directories(cache);
    const std::string cached = toLrc(parseLrc("[00:01.00]<00:01.00>One <00:01.50>line\n[00:03.00]Another line\n"));
    const std::string marker = std::to_string(std::time(nullptr));
    for (int i = 0; i < kTracks; ++i) {
        const std::string name = LyricsService::cacheName("Artist " + std::to_string(i), "Title");
        writeFile(cache / (name + (i % 2 == 0 ? ".lrc" : ".none")), i % 2 == 0 ? cached : marker);
    }
    test::LoopbackServer database([](const test::ReceivedRequest&) { return test::answer(404, "application/json", "{}"); });
    const WebEndpoint endpoint{database.url(""), 60};
    const std::atomic<bool> cancel{false};
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTracks; ++i) {
            const LyricsLookup lookup = detail::findLyricsAt(endpoint, cache, cancel, "Artist " + std::to_string(i), "Title", "",
                                                             200, folder / "music" / (std::to_string(i) + ".mp3"), true);
            found += lookup.outcome == LyricsLookup::Outcome::Found ? 1 : 0;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations() * kTracks);
    state.counters["requests"] = static_cast<double>(database.requests().size());
    std::error_code error;
    fs::remove_all(folder, error);
}
BENCHMARK(BM_FindLyricsWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

class StandInService : public LyricsService {
public:
    StandInService(fs::path folder, WebEndpoint stand) : LyricsService(std::move(folder)) { database = std::move(stand); }
};

// 100 track changes in a row, one per frame (argument: the frame time in ms; 0 = back to back),
// polled each frame, while every request stalls: the most request threads alive at once, and the
// time from clear to the last join.
void BM_LyricsServiceStall(benchmark::State& state) {
    const fs::path folder = makeFolder("velm_lyrics_stall");
    test::LoopbackServer database([](const test::ReceivedRequest&) { return test::stall(); });
    double peakJobs = 0;
    double clearToJoinMs = 0;
    for (auto _ : state) {
        StandInService service(folder / "lyrics", {database.url(""), 60});
        for (int i = 0; i < kServiceRequests; ++i) {
            service.request("Artist", "Title " + std::to_string(i), "", 0, {});
            service.poll();
            peakJobs = std::max(peakJobs, static_cast<double>(service.jobs.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        }
        const auto cleared = std::chrono::steady_clock::now();
        service.clear();
        while (!service.jobs.empty()) {
            service.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        clearToJoinMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cleared).count();
    }
    state.counters["peak_threads"] = peakJobs;
    state.counters["clear_to_last_join_ms"] = clearToJoinMs;
    std::error_code error;
    fs::remove_all(folder, error);
}
BENCHMARK(BM_LyricsServiceStall)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace velm

BENCHMARK_MAIN();
