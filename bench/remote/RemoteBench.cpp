// Figures of the phone remote; prints them, asserts nothing. On 127.0.0.1 only.
//   RemoteBench search            library search over generated snapshots of 20,000 and 100,000 tracks
//   RemoteBench publish           publish with 500 wishes and 2,000 upcoming paths
//   RemoteBench load [seconds]    wrk (64 connections) on the hub's /api/state and on a bare server route:
//                                 requests per second, 99th percentile, server CPU per request
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/HttpServer.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "remote/LibrarySearch.h"
#include "remote/RemoteControl.h"

// Times three parts of the phone remote, chosen by the first argument, and prints the figures. The
// search and publish runs call the code directly and report a median over repeated calls on data
// built from fixed seeds. The load run starts two servers in this process and drives them one
// after the other with wrk as a child process, reading its report through a pipe. Runs that need a
// library put it in a temporary folder named after the process id, and the objects using it are
// destroyed before the folder is removed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using velm::LibraryTrack;

// Umlauts, accents, an apostrophe and an ampersand are here so that queries such as "grusse cafe"
// and "rock n roll" are spelled differently from the text they aim at.
constexpr std::string_view kWords[] = {"Nordlicht", "Sommer", "Regen", "Straße", "Café", "Grüße", "Licht", "Nacht",
                                       "Herz", "Feuer", "Wasser", "Rock'n'Roll", "Salt & Pepper", "Ölfeld", "Blue",
                                       "Moon", "River", "Dance", "Love", "Time", "Dream", "Winter", "Ocean", "Fire"};

// The same seed gives the same words on every run. Unsigned arithmetic wraps by definition, and
// the shift drops the low bits, which repeat after a short period in such a generator.
std::string words(std::uint32_t seed, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        if (i > 0) out += ' ';
        out += kWords[(seed >> 8) % std::size(kWords)];
    }
    return out;
}

// Everything derives from the index. Track 500 becomes /music/artist00012/album041/000500.mp3,
// with a title of three entries from the list followed by 15, track number 9, genre Pop and no
// cover. Since 40 is no multiple of 12, an album can span two artists: album 3 holds tracks 36 to
// 47, and artist 1 begins at 40.
std::vector<LibraryTrack> generate(std::size_t count) {
    std::vector<LibraryTrack> tracks(count);
    for (std::size_t i = 0; i < count; ++i) {
        LibraryTrack& t = tracks[i];
        const auto seed = static_cast<std::uint32_t>(i);
        t.path = fmt::format("/music/artist{:05}/album{:03}/{:06}.mp3", i / 40, i / 12, i);
        t.tags.title = words(seed * 7 + 1, 1 + static_cast<int>(i % 3)) + " " + std::to_string(i % 97);
        // All 40 tracks of an artist share a seed and so a name. Two picks out of 24 words give at
        // most 576 names, so the 2,500 artist folders of the large library cannot all have
        // different ones.
        t.tags.artist = words(static_cast<std::uint32_t>(i / 40) * 13 + 5, 2);
        t.tags.album = words(static_cast<std::uint32_t>(i / 12) * 11 + 3, 2);
        t.tags.genre = i % 2 == 0 ? "Pop" : "Rock";
        t.tags.track = static_cast<int>(i % 12) + 1;
        t.tags.hasCover = i % 3 == 0;
    }
    std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return tracks;
}

template <typename F>
double medianMs(int rounds, F&& run) {
    // Calls run exactly `rounds` times, which must be at least 1. An odd count yields the true
    // middle value, for example index 7 of 15; an even one yields the upper of the two middle
    // values.
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int runSearch() {
    for (const std::size_t count : {std::size_t{20000}, std::size_t{100000}}) {
        const std::vector<LibraryTrack> tracks = generate(count);
        std::size_t hits = 0;
        for (const char* query : {"nord", "grusse cafe", "rock n roll", "zzz"}) {
            // The lambda writes through the reference, so the count printed below comes from the
            // last round.
            const double ms = medianMs(15, [&] { hits = velm::remote::searchTracks(tracks, query, 60, {}).size(); });
            std::printf("search %6zu tracks, \"%s\": %.2f ms median (%zu hits)\n", count, query, ms, hits);
        }
        std::printf("topArtists %6zu tracks: %.2f ms median\n", count,
                    medianMs(9, [&] { hits = velm::remote::topArtists(tracks, 60, {}).size(); }));
        std::printf("topAlbums  %6zu tracks: %.2f ms median\n", count,
                    medianMs(9, [&] { hits = velm::remote::topAlbums(tracks, 40, {}, "").size(); }));
    }
    return 0;
}

int runPublish() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("velm_remote_bench_{}", ::getpid());
    std::filesystem::create_directories(dir);
    {
        // Declared before the control, which is given pointers to both, so the library and the
        // index outlive it.
        velm::Library library(dir);
        velm::KaraokeIndex karaoke(dir / "karaoke.txt", dir / "lyrics");
        velm::RemoteControl control(&library, &karaoke);
        velm::RemoteState state;
        for (int i = 0; i < 2000; ++i) state.upcoming.push_back(fmt::format("/music/artist{:05}/track{:06}.mp3", i / 40, i));
        {
            std::lock_guard lock(control.mutex);
            // The index reaches 1996 at most, so every wish names a path that is also among the
            // 2,000 upcoming ones.
            for (int i = 0; i < 500; ++i) control.wishes.push_back({state.upcoming[static_cast<std::size_t>(i * 4)], "guest", "Name", -100});
        }
        // The copies are made beforehand: the application hands over a state it built for this call.
        std::vector<velm::RemoteState> copies(201, state);
        // Each round consumes one copy, so the number of copies must not be smaller than the
        // number of rounds, 201 for both.
        std::size_t next = 0;
        const double ms = medianMs(201, [&] { control.publish(std::move(copies[next++])); });
        std::printf("publish with 500 wishes and 2000 upcoming paths: %.4f ms median (%zu wishes kept)\n", ms,
                    control.wishes.size());
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// CPU seconds of this process so far (the servers' threads; the main thread only waits for wrk).
double processCpuSeconds() {
    // RUSAGE_SELF covers all threads of this process but not its children, which keeps wrk's own
    // CPU time out of the figure.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// wrk's requests per second and 99th percentile latency, as printed, and the server's CPU time per
// request, which depends far less on what else the machine runs than the latency does.
void runWrk(std::uint16_t port, const std::string& path, int seconds, const char* label) {
    const std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
    std::vector<std::string> args = {"wrk", "-t2", "-c64", fmt::format("-d{}s", seconds), "--latency", url};
    std::vector<char*> argv;
    // argv only points into the strings of args, so args must stay alive and unchanged until the
    // spawn. No shell is involved, so the question mark in a URL needs no quoting.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output goes into the pipe. The parent closes its own write end after the spawn,
    // as otherwise the read loop would never see the end of the output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = 0;
    const double cpuBefore = processCpuSeconds();
    // Returns an error number instead of setting errno. When it is not 0, reading and waiting are
    // skipped, and the row shows question marks and 0.0.
    const int spawned = ::posix_spawnp(&child, "wrk", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while (spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // Waits only after the pipe is drained; the other way round, a child blocked on a full pipe
    // would never exit.
    if (spawned == 0) ::waitpid(child, &status, 0);
    const double cpu = processCpuSeconds() - cpuBefore;
    // Cuts from the first occurrence of the text to the end of its line, or to the end of the
    // output if no newline follows.
    auto line = [&output](std::string_view start) {
        const std::size_t at = output.find(start);
        return at == std::string::npos ? std::string("?") : output.substr(at, output.find('\n', at) - at);
    };
    // "  123456 requests in 10.00s, ..."
    const std::size_t countEnd = output.find(" requests in ");
    // Without an earlier newline the search gives npos, and adding 1 wraps it to 0, the start of
    // the output.
    const std::size_t countStart = output.find_last_of('\n', countEnd) + 1;
    // atof skips the leading blanks. With 123456 requests and 2.5 s of CPU time, the row shows
    // 20.3 us per request.
    const double requests = countEnd == std::string::npos ? 0 : std::atof(output.substr(countStart, countEnd - countStart).c_str());
    std::printf("%-28s %s | %s | server CPU %.1f us per request\n", label, line("Requests/sec").c_str(),
                line("99%").c_str(), requests > 0 ? cpu / requests * 1e6 : 0.0);
}

int runLoad(int seconds) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("velm_remote_bench_{}", ::getpid());
    std::filesystem::create_directories(dir);
    {
        velm::Library library(dir);
        velm::KaraokeIndex karaoke(dir / "karaoke.txt", dir / "lyrics");
        velm::RemoteControl control(&library, &karaoke);
        control.configure(true, true, 47310, "benchtokenbench1", false, true, true, true);
        velm::RemoteState state;
        state.title = "Nordlicht";
        state.artist = "Aurora";
        state.album = "Polar";
        state.playing = true;
        state.position = 61;
        state.duration = 200;
        for (int i = 0; i < 10; ++i) state.queue.push_back({fmt::format("Lied {}", i), "Band", fmt::format("/m/{}.mp3", i)});
        control.publish(state);
        // Taken once after publishing, so the bare route can return the same document without
        // building it.
        const std::string stateBody = control.stateJson();

        velm::net::HttpServer bare;
        // The handler holds a reference to stateBody, which is declared before the server and
        // therefore outlives it.
        bare.start(47330, [&stateBody](const velm::net::HttpServer::Request&) {
            velm::net::HttpServer::Response response;
            response.body = stateBody;
            return response;
        });
        std::printf("state document: %zu bytes; wrk, 64 connections, %d s each, loopback\n", stateBody.size(), seconds);
        // The runs follow each other, so each CPU difference belongs to one server. The key in the
        // query must match the one passed to configure.
        runWrk(control.server.port, "/api/state?k=benchtokenbench1", seconds, "hub /api/state");
        runWrk(bare.port, "/api/state", seconds, "bare route, same body");
    }
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "search";
    if (mode == "search") return runSearch();
    if (mode == "publish") return runPublish();
    // Text that is not a number becomes 0 and is raised to 1 second. The duration applies to each
    // of the two runs, so the default takes about a minute.
    if (mode == "load") return runLoad(argc > 2 ? std::max(1, std::atoi(argv[2])) : 30);
    std::fprintf(stderr, "RemoteBench search | publish | load [seconds]\n");
    return 2;
}
