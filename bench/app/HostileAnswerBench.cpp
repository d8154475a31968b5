// What a hostile answer costs each reader of a service's JSON: for every service, answers as long as
// its byte limit allows, made of the cheapest values and other shapes, are handed to the reader the
// program uses, and the command prints the peak heap the call took above what it started with (the
// body itself not counted) and its CPU time. Run it on two builds to compare them:
//   bench/app/HostileAnswerBench [--repeat N]
// Each figure is the largest heap peak and the median CPU time of N calls (default 3).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/Json.h"
#include "light/HueBridge.h"
#include "light/WledDevice.h"
#include "online/LyricsLookup.h"
#include "online/ReleaseSearch.h"
#include "online/TagLookup.h"
#include "radio/RadioDirectory.h"
#include "radio/StationSearch.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteRelay.h"
#include "update/Manifest.h"

namespace {

std::atomic<long long> g_heapNow{0};
std::atomic<long long> g_heapPeak{0};

void* counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const long long now = g_heapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void released(void* p) {
    if (p == nullptr) return;
    g_heapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
// Memory from the counted new goes back with free(); GCC cannot see that the two replacements pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
#pragma GCC diagnostic pop

namespace {

using namespace velm;

constexpr std::size_t kMiB = 1024 * 1024;

// `open`, `element` repeated with commas up to about `bytes`, `close`.
std::string repeated(std::string_view open, std::string_view element, std::string_view close, std::size_t bytes) {
    std::string text(open);
    text.reserve(bytes + 16);
    text += element;
    while (text.size() + element.size() + 1 + close.size() <= bytes) {
        text += ',';
        text += element;
    }
    return text + std::string(close);
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {"[0,0,…]", [](std::size_t n) { return repeated("[", "0", "]", n); }},
        {"[\"\",\"\",…]", [](std::size_t n) { return repeated("[", "\"\"", "]", n); }},
        {"[{},{},…]", [](std::size_t n) { return repeated("[", "{}", "]", n); }},
        {"[[],[],…]", [](std::size_t n) { return repeated("[", "[]", "]", n); }},
        {"{\"\":0,…}", [](std::size_t n) { return repeated("{", "\"\":0", "}", n); }},
        {"{\"x\":[0,0,…]}", [](std::size_t n) { return repeated("{\"x\":[", "0", "]}", n); }},
        {"[[[[…]]]]", [](std::size_t n) { return std::string(n / 2, '[') + std::string(n / 2, ']'); }},
        {"\"xxx…\"", [](std::size_t n) { return "\"" + std::string(n - 2, 'x') + "\""; }},
        {"\"\\u00e4…\"", [](std::size_t n) { return repeated("\"", "\\u00e4", "\"", n); }},
    };
    return list;
}

struct Service {
    const char* name;
    std::size_t bytes;  // the service's byte limit: the longest answer it reads
    std::function<void(std::string_view)> read;
};

double cpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::vector<Service> services(RemoteRelay& relay, RemoteRelay::Session& session) {
    const LookupQuery query{"Band", "Song", "Album", 180};
    return {
        {"relay poll", RemoteRelay::kMaxAnswerBytes,
         [&](std::string_view body) { relay.readAnswer(RemoteRelay::Config{}, session, body, 0); }},
        {"station search", 4 * kMiB, [](std::string_view body) { (void)radio::readStationAnswer(body); }},
        {"station countries", 2 * kMiB, [](std::string_view body) { (void)radio::readCountryAnswer(body, true); }},
        {"station tags", 4 * kMiB, [](std::string_view body) { (void)radio::readGenreAnswer(body); }},
        {"MusicBrainz recordings", 2 * kMiB,
         [query](std::string_view body) { (void)detail::readRecordings(body, query, "https://caa.test"); }},
        {"MusicBrainz releases", 2 * kMiB,
         [](std::string_view body) { (void)parseReleaseSearch(body, {"Album", "Band", 12}); }},
        {"MusicBrainz release", 2 * kMiB,
         [](std::string_view body) { (void)parseReleaseDetails(body, "https://caa.test"); }},
        {"iTunes songs", 1 * kMiB, [query](std::string_view body) { (void)detail::readItunesSongs(body, query); }},
        {"lyrics", 2 * kMiB, [](std::string_view body) { (void)parseLrclib(body); }},
        {"update manifest", 1 * kMiB, [](std::string_view body) { (void)update::parseManifest(body, nullptr); }},
        {"Hue lamps", 1 * kMiB,
         [](std::string_view body) { (void)hue::readLampList(net::LanResponse{200, std::string(body)}); }},
        {"WLED info", 1 * kMiB,
         [](std::string_view body) { (void)wled::readInfo(net::LanResponse{200, std::string(body)}); }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    RemoteControl control(nullptr, nullptr);
    RemoteRelay relay(&control);
    RemoteRelay::Session session;
    std::fputs(fmt::format("sizeof(json::Value) = {} bytes, sizeof(json::Member) = {} bytes\n", sizeof(json::Value),
                           sizeof(json::Member))
                   .c_str(),
               stdout);
    std::fputs(fmt::format("{:<24} {:<16} {:>10} {:>12} {:>10}\n", "service", "shape", "body MB", "peak heap MB", "CPU ms")
                   .c_str(),
               stdout);
    double worstPeak = 0;
    for (const Service& service : services(relay, session)) {
        for (const Shape& shape : shapes()) {
            const std::string body = shape.make(service.bytes);
            // Readers that copy the body (the LAN answers) count the copy, as the program makes it too.
            long long peak = 0;
            std::vector<double> cpu;
            for (int run = 0; run < repeat; ++run) {
                const long long before = g_heapNow.load();
                g_heapPeak.store(before);
                const double start = cpuSeconds();
                service.read(body);
                cpu.push_back(cpuSeconds() - start);
                peak = std::max(peak, g_heapPeak.load() - before);
            }
            std::sort(cpu.begin(), cpu.end());
            const double peakMb = static_cast<double>(peak) / 1e6;
            worstPeak = std::max(worstPeak, peakMb);
            std::fputs(fmt::format("{:<24} {:<16} {:>10.2f} {:>12.2f} {:>10.1f}\n", service.name, shape.name,
                                   static_cast<double>(body.size()) / 1e6, peakMb, cpu[cpu.size() / 2] * 1e3)
                           .c_str(),
                       stdout);
        }
    }
    std::fputs(fmt::format("largest peak: {:.2f} MB\n", worstPeak).c_str(), stdout);
    return 0;
}
