// Station figures, each the best of several runs:
// - stations.tsv with 5,000 stations: building and reading the text, and the whole save with fsync;
// - a 10,000-station search answer (about 3.5 MiB) into results, beside python3's json.loads;
// - a 100,000-line M3U parsed and imported into 5,000 favourites by the media controller;
// - saving the heard radio song of 5 minutes at 128 kbit/s and of a full 48 MiB archive.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "playback/MediaController.h"
#include "playback/RadioSongSave.h"
#include "radio/StationPlaylist.h"
#include "radio/StationSearch.h"
#include "radio/StationsFile.h"

namespace {

// Returns the shortest of the runs in milliseconds. Whatever the work does besides its main call
// is timed too, and results reach the caller through captured variables, which then hold those of
// the last run.
double bestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Builds a station that depends only on i, so two calls with the same number agree and different
// numbers differ in name, address and uuid.
velm::Station sample(int i) {
    velm::Station s;
    // The dash is not ASCII, so the texts built from this name contain multi-byte UTF-8.
    s.name = fmt::format("Sender Nummer {} – Rock, Pop und mehr", i);
    s.url = fmt::format("http://stream{}.example.net:8000/live.mp3", i);
    s.countryCode = "DE";
    s.tags = "rock,pop,80s,90s";
    s.bitrate = 128;
    // Zero-padded to the 12 digits of a UUID's last group: 42 becomes 000000000042.
    s.uuid = fmt::format("9617a958-0601-11e8-ae97-{:012}", i);
    s.favicon = fmt::format("https://img.example.net/{}.png", i);
    s.homepage = fmt::format("https://www.example.net/{}", i);
    s.playCount = i % 17;
    s.lastPlayed = 1700000000.0 + i;
    return s;
}

}  // namespace

int main() {
    // The process id keeps two runs at the same time out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("velm_stations_bench_{}", getpid());
    std::filesystem::create_directories(dir);

    velm::StationStore store;
    for (int i = 0; i < 4980; ++i) store.favourites.push_back(sample(i));
    // Numbers from 10000 up keep the recent stations distinct from favourites 0 to 4979; 4980 and
    // 20 make the 5,000 stations.
    for (int i = 0; i < 20; ++i) store.recent.push_back(sample(10000 + i));
    std::string text = velm::radio::writeStations(store);
    bool saved = false;
    size_t loaded = 0;
    // Timed one after the other: the load needs the saved file.
    double writeMs = bestMs(20, [&] { velm::radio::writeStations(store); });
    double readMs = bestMs(20, [&] { velm::radio::readStations(text); });
    double saveMs = bestMs(5, [&] { saved = velm::saveStations(store, dir / "stations.tsv"); });
    double loadMs = bestMs(20, [&] { loaded = velm::loadStations(dir / "stations.tsv").favourites.size(); });
    fmt::print("stations.tsv, 5000 stations ({:.0f} KiB): write text {:.2f} ms, read {:.2f} ms, save with fsync {:.2f} ms, "
               "load from file {:.2f} ms (goal < 10 ms each)\n",
               text.size() / 1024.0, writeMs, readMs, saveMs, loadMs);
    // Checks the last save and load, so a quick time for a file that was not written or read whole
    // does not go unnoticed.
    if (!saved || loaded != store.favourites.size()) fmt::print("stations.tsv did not load back: {} of {}\n", loaded, store.favourites.size());

    std::string answer = "[";
    for (int i = 0; i < 10000; ++i) {
        velm::Station s = sample(i);
        // Values go in without JSON escaping, which works because sample produces no quotes,
        // backslashes or control characters. The comma precedes each object except the first.
        answer += fmt::format(
            "{}{{\"stationuuid\":\"{}\",\"name\":\"{}\",\"url\":\"{}\",\"url_resolved\":\"{}\","
            "\"homepage\":\"{}\",\"favicon\":\"{}\",\"tags\":\"{}\",\"country\":\"Germany\",\"countrycode\":\"DE\","
            "\"votes\":12,\"codec\":\"MP3\",\"bitrate\":128,\"clickcount\":5,"
            "\"lastcheckok\":1}}",
            i ? "," : "", s.uuid, s.name, s.url, s.url, s.homepage, s.favicon, s.tags);
    }
    answer += "]";
    std::FILE* out = std::fopen((dir / "answer.json").c_str(), "wb");
    std::fwrite(answer.data(), 1, answer.size(), out);
    // Closing writes out the buffered rest, which must happen before python3 opens the file.
    std::fclose(out);
    fmt::print("search answer, 10000 stations ({:.2f} MiB): into results {:.1f} ms (goal < 100 ms)\n",
               answer.size() / 1048576.0, bestMs(5, [&] { velm::radio::readStationAnswer(answer); }));
    // The script reads the file once before its loop and takes the best of five, so like the C++
    // figure it covers parsing alone.
    std::string python = fmt::format(
        "python3 -c \"import json,time;d=open('{}').read();b=1e9\nfor i in range(5):\n t=time.perf_counter();json.loads(d);"
        "b=min(b,time.perf_counter()-t)\nprint('python3 json.loads of the same answer: %.1f ms' % (b*1000))\"",
        (dir / "answer.json").string());
    // python3 writes to the same standard output; without the flush its line could appear before
    // the ones still buffered here.
    std::fflush(stdout);
    if (std::system(python.c_str()) != 0) fmt::print("python3 not run\n");

    std::string m3u = "#EXTM3U\n";
    // Two lines per entry give the 100,000. The names are all different but the addresses repeat
    // after 10,000: entries 0 and 10000 both point to stream0.
    for (int i = 0; i < 50000; ++i) m3u += fmt::format("#EXTINF:-1,Sender {}\nhttp://stream{}.example.net/live\n", i, i % 10000);
    {
        // The media controller's import, which also writes the stations file (with fsync).
        std::filesystem::create_directories(dir / "media");
        // Lives in its own block, so the controller is gone before the directory is removed.
        velm::MediaController media(dir / "media", velm::PlayerOutput::Offline);
        const std::vector<velm::Station> favourites(store.favourites.begin(), store.favourites.end());
        size_t added = 0;
        fmt::print("M3U of 100000 lines into 5000 favourites: {:.1f} ms (goal < 200 ms; parse, import and the "
                   "stations file's save)\n",
                   bestMs(5, [&] {
                       // Puts the favourites back before each import. Otherwise the second run
                       // would find the stations of the first already there and measure a
                       // different case. This copy is within the measured time.
                       media.stations.favourites = favourites;
                       added = media.importStations(velm::parseStationPlaylist(m3u), "Import");
                   }));
        // Of 50,000 entries 10,000 addresses are distinct, and none equals a favourite's, which
        // has a port and ends in live.mp3. Hence 10,000 additions are expected in the last run.
        if (added != 10000 || media.stationsDirty) fmt::print("import added {} stations, not saved\n", added);
    }

    // 128 kbit/s is 16,000 bytes per second, so 300 s make 4,800,000 bytes; the full archive is 48
    // * 1,048,576 = 50,331,648.
    for (auto [label, bytes] : {std::pair{"5-minute song at 128 kbit/s", size_t(300 * 16000)},
                                std::pair{"full 48 MiB archive", size_t(48u << 20)}}) {
        velm::RadioStream::Recording song;
        song.bytes.assign(bytes, 0x55);
        song.title = "Artist - Song";
        song.startCaptured = true;
        std::filesystem::path folder = dir / "songs";
        double ms = bestMs(5, [&] {
            velm::saveRadioSong(song, "Testwelle", "rock", folder);
            // Each save starts without the folder and without the song of the run before. The
            // removal counts towards the time.
            std::filesystem::remove_all(folder);
        });
        fmt::print("saveRadioSong, {}: {:.1f} ms (goal for the song < 30 ms)\n", label, ms);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
