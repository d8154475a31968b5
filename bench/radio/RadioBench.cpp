// Radio stream figures, each case in a child process of its own so that peak memory belongs to it:
// - memory: a station fed as fast as read past twice the archive's capacity (128 and 320 kbit/s, and
//   a title in every 16-byte metadata block): peak resident memory above the idle process, and the
//   resident memory at 1, 1.5 and 2 times the capacity (flat once the archive is full);
// - CPU: the decode thread's CPU time per second of audio, beside the ffmpeg program decoding the
//   same MP3 on one thread;
// - latency: a jump back of 15 s until the stream plays again, currentSong on a full archive, and
//   the destructor while the stream waits for a server, a reconnection or the live edge.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <miniaudio.h>

#include "core/Http.h"
#include "playback/Process.h"
#include "radio/RadioStream.h"
#include "radio/StationFixture.h"

namespace {

using namespace std::chrono_literals;
using velm::RadioStream;
using velm::test::Station;
using Clock = std::chrono::steady_clock;

constexpr double kSongSeconds = 120;
constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs the case in a child process and waits for it.
void isolated(const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        body();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

// The station in a process of its own, so that its copies of the songs do not count; ends with the
// caller's process. Returns its port, 0 on failure.
uint16_t stationElsewhere(const Station& station) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 0;
    const pid_t parent = getpid();
    if (fork() == 0) {
        close(pipeEnds[0]);
        velm::test::LoopbackServer server([&](const velm::test::ReceivedRequest&) { return velm::test::stationReply(station); });
        const uint16_t port = server.port();
        if (write(pipeEnds[1], &port, sizeof port) != sizeof port) _exit(1);
        while (getppid() == parent) std::this_thread::sleep_for(50ms);
        _exit(0);
    }
    close(pipeEnds[1]);
    uint16_t port = 0;
    if (read(pipeEnds[0], &port, sizeof port) != sizeof port) port = 0;
    close(pipeEnds[0]);
    return port;
}

void memoryCase(const std::string& name, Station station) {
    const uint16_t port = stationElsewhere(station);
    if (port == 0) return;
    // The idle program has made HTTP requests before: the transfer library's one-time set-up
    // (TLS tables and the like) is not the stream's.
    std::string body;
    const std::atomic<bool> cancel{false};
    velm::http::fetch(fmt::format("http://127.0.0.1:{}/warm-up", port), body, 1, cancel);
    const double idle = statusKiB("VmRSS");
    const auto stream = std::make_unique<RadioStream>(fmt::format("http://127.0.0.1:{}/live", port));
    std::vector<double> samples;
    const auto start = Clock::now();
    for (double factor : {1.0, 1.5, 2.0}) {
        const auto target = static_cast<uint64_t>(factor * double(RadioStream::kArchiveBytes));
        if (!waitFor([&] { return stream->archive.end() >= target; }, 600s)) {
            fmt::print("{}: the stream stopped at {} bytes ({})\n", name, stream->archive.end(), stream->errorText());
            return;
        }
        samples.push_back((statusKiB("VmRSS") - idle) / 1024.0);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peak = (statusKiB("VmHWM") - idle) / 1024.0;
    fmt::print("{:<34} peak {:6.1f} MiB above idle; at 1x/1.5x/2x capacity {:.1f}/{:.1f}/{:.1f} MiB; "
               "titles kept {}; {:.0f} MiB/s\n",
               name, peak, samples[0], samples[1], samples[2], stream->archive.titles().size(),
               2.0 * double(RadioStream::kArchiveBytes) / kMiB / seconds);
}

// The CPU clock of one of this process's threads, found by its name.
clockid_t threadClock(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    clockid_t clock = 0;
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(fmt::format("/proc/self/task/{}/comm", entry->d_name));
        std::string text;
        std::getline(comm, text);
        if (text == name) {
            // The kernel's per-thread CPU clock id for a thread id (CPUCLOCK_SCHED | CPUCLOCK_PERTHREAD).
            clock = static_cast<clockid_t>((~static_cast<unsigned>(std::stoi(entry->d_name)) << 3) | 6);
        }
    }
    if (dir) closedir(dir);
    return clock;
}

double cpuSeconds(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// Decodes the song through a stream, pulling the data source as fast as frames come.
double radioCpuPerAudioSecond(const Station& station, uint32_t rate) {
    velm::test::LoopbackServer server([&](const velm::test::ReceivedRequest&) { return velm::test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    if (!waitFor([&] { return stream.state.load() == 2; }, 60s)) return -1;
    const clockid_t clock = threadClock("radio-decode");
    if (clock == 0) return -1;
    std::vector<float> block(4096 * 2);
    const uint64_t wanted = static_cast<uint64_t>((kSongSeconds - 2) * rate);
    const auto deadline = Clock::now() + 120s;
    while (stream.framesPlayed() < wanted && Clock::now() < deadline) {
        const auto ready = static_cast<uint64_t>(stream.bufferedSeconds() * rate);
        if (ready < 4096) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        ma_uint64 read = 0;
        ma_data_source_read_pcm_frames(stream.dataSource(), block.data(), 4096, &read);
    }
    return cpuSeconds(clock) / (double(stream.framesPlayed()) / rate);
}

double ffmpegCpuPerAudioSecond(const std::string& file) {
    const pid_t child = velm::test::spawn({"ffmpeg", "-v", "error", "-threads", "1", "-i", file, "-f", "f32le", "-y",
                                           "/dev/null"});
    int status = 0;
    rusage usage{};
    if (child <= 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return cpu / kSongSeconds;
}

void latencyCase(Station station) {
    station.loop = true;
    station.bytesPerSecond = 16000;
    station.burstBytes = station.audio().size();
    velm::test::LoopbackServer server([&](const velm::test::ReceivedRequest&) { return velm::test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    if (!waitFor([&] { return stream.state.load() == 2 && stream.bytesPerSecond.load() > 0; }, 60s)) return;
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        stream.seekBy(-15);
        if (!waitFor([&] { return stream.state.load() == 2; }, 30s)) return;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    fmt::print("seekBy(-15) until playing again     median {:.0f} ms (min {:.0f}, max {:.0f}), 128 kbit/s\n",
               times[2], times[0], times[4]);
}

void currentSongCase(Station station) {
    station.metaint = 0;  // no titles: the song is the whole archive
    station.loop = true;
    velm::test::LoopbackServer server([&](const velm::test::ReceivedRequest&) { return velm::test::stationReply(station); });
    RadioStream stream(server.url("/live"));
    if (!waitFor([&] { return stream.archive.end() >= RadioStream::kArchiveBytes + 65536; }, 600s)) return;
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const RadioStream::Recording song = stream.currentSong();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        bytes = song.bytes.size();
    }
    std::sort(times.begin(), times.end());
    fmt::print("currentSong on a full archive       median {:.1f} ms (min {:.1f}, max {:.1f}) for {:.1f} MiB\n",
               times[2], times[0], times[4], double(bytes) / kMiB);
}

// How long the destructor takes while the stream waits on something.
void destructorCase(const Station& songs) {
    Station finite = songs;
    Station dropping = songs;
    dropping.dropAfter = 30000;
    const std::vector<std::pair<std::string, std::function<velm::test::Reply()>>> cases = {
        {"server never answers", [] { return velm::test::Reply{{}, 0, true}; }},
        {"head without a body", [] { return velm::test::Reply{{"ICY 200 OK\r\n\r\n"}, 0, true}; }},
        {"ring full, decoder at the live edge", [&] { return velm::test::stationReply(finite); }},
        {"waiting to reconnect", [&] { return velm::test::stationReply(dropping); }},
    };
    for (const auto& [name, reply] : cases) {
        velm::test::LoopbackServer server([&](const velm::test::ReceivedRequest&) { return reply(); });
        double worst = 0;
        for (int i = 0; i < 3; ++i) {
            auto stream = std::make_unique<RadioStream>(server.url("/live"));
            std::this_thread::sleep_for(1500ms);
            const auto start = Clock::now();
            stream.reset();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        fmt::print("destructor, {:<36} at most {:.1f} ms of 3\n", name, worst);
    }
}

}  // namespace

int main() {
    velm::test::TempDir folder("radio-bench");
    struct Format {
        uint32_t rate;
        int kbps;
    };
    const Format formats[] = {{44100, 128}, {48000, 320}};
    std::vector<Station> stations;
    std::vector<std::string> files;
    for (const Format& f : formats) {
        Station station{{velm::test::Song{"Lied", 440, velm::test::encodeSong(folder, f.rate, f.kbps, 440, kSongSeconds)}},
                        16000};
        if (station.songs[0].bytes.empty()) {
            std::fprintf(stderr, "sox or lame failed\n");
            return 1;
        }
        stations.push_back(station);
        files.push_back((folder / fmt::format("song-{}-{}-440-{}.mp3", f.rate, f.kbps, kSongSeconds)).string());
    }

    fmt::print("Archive capacity {:.0f} MiB, ring 8 s of float stereo ({:.1f} MB at 48 kHz)\n",
               double(RadioStream::kArchiveBytes) / kMiB, 48000 * 8 * 8 / 1e6);
    for (size_t i = 0; i < stations.size(); ++i) {
        Station looping = stations[i];
        looping.loop = true;
        isolated([&] { memoryCase(fmt::format("memory, {} kbit/s, as fast as read", formats[i].kbps), looping); });
    }
    Station flood = stations[0];
    flood.loop = true;
    flood.metaint = 16;
    flood.titleEveryBlock = true;
    isolated([&] { memoryCase("memory, a title every 16 bytes", flood); });

    for (size_t i = 0; i < stations.size(); ++i) {
        isolated([&] {
            const double radio = radioCpuPerAudioSecond(stations[i], formats[i].rate);
            const double ffmpeg = ffmpegCpuPerAudioSecond(files[i]);
            fmt::print("decode CPU, {} Hz {} kbit/s: decode thread {:.2f} ms, ffmpeg {:.2f} ms per second of "
                       "audio; ratio {:.2f}\n",
                       formats[i].rate, formats[i].kbps, radio * 1000, ffmpeg * 1000, radio / ffmpeg);
        });
    }
    isolated([&] { latencyCase(stations[0]); });
    isolated([&] { currentSongCase(stations[0]); });
    isolated([&] { destructorCase(stations[0]); });
    return 0;
}
