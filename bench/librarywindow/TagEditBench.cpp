// The tag dialogs' costs, printed as a small report:
//   velm_tagedit_bench
// batch: 20 files searched and written against loopback MusicBrainz, iTunes and cover stand-ins; the
//        time beyond the MusicBrainz gate (1.1 s between searches) per file, and the writer per file
//        (cover download, backup, write and library refresh)
// open:  opening the tag editor on 500 files, which reads their tags on the interface thread: the stall
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "librarywindow/LibraryWindow.h"
#include "online/MusicServices.h"
#include "playback/MediaController.h"
#include "support/TaggedMp3.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A recording that fits whatever title was asked for.
velm::test::Reply fittingRecording(const velm::test::ReceivedRequest& request) {
    const std::string query = velm::test::queryValue(request, "query");
    const std::size_t open = query.find('"');
    const std::size_t close = query.find('"', open + 1);
    const std::string title = open == std::string::npos || close == std::string::npos ? "x" : query.substr(open + 1, close - open - 1);
    return velm::test::jsonAnswer(
        R"({"recordings":[{"id":"r","score":100,"title":")" + title + R"(","artist-credit":[{"name":"Bench"}],)"
        R"("first-release-date":"2001","releases":[{"id":"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b","title":"Album","status":"Official",)"
        R"("media":[{"position":1,"track-count":20,"track":[{"number":"1"}]}]}]}]})");
}

std::vector<std::filesystem::path> makeFiles(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("t" + std::to_string(i) + ".mp3"));
        std::ofstream(files.back(), std::ios::binary) << velm::test::taggedMp3("Song " + std::to_string(i), "Bench");
    }
    return files;
}

bool waitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

void batch(const std::filesystem::path& folder) {
    constexpr int kFiles = 20;
    velm::test::MusicServices services;
    services.recordings = fittingRecording;
    const velm::detail::TagServices fast{{services.server.url(""), 60, nullptr}, services.server.url("/caa")};
    auto media = std::make_unique<velm::MediaController>(folder / "data", velm::PlayerOutput::Offline);
    velm::LibraryWindow window;
    window.tagLookup = [&fast](const velm::LookupQuery& query, const std::atomic<bool>& cancel) {
        return velm::detail::lookupTagsAt(fast, query, cancel);
    };
    const std::vector<std::filesystem::path> files = makeFiles(folder / "batch", kFiles);
    // The gate spaces searches from the last one: wait a gate's time so the first is not held.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto start = Clock::now();
    window.startBatch(files, *media);
    if (!waitFor([&] { return window.batchDone.load() == kFiles; })) std::printf("batch: search timed out\n");
    const double search = msSince(start);
    const double gates = 1100.0 * (kFiles - 1);
    const auto writeStart = Clock::now();
    window.startBatchWriter(media->library.get());
    if (!waitFor([&] { return !window.batchWriting.load(); })) std::printf("batch: write timed out\n");
    const double write = msSince(writeStart);
    int saved = 0;
    for (const velm::LibraryWindow::BatchItem& item : window.batchItems) saved += item.status == "gespeichert ✓" ? 1 : 0;
    std::printf("batch: %d files, search %.0f ms, beyond the gates %.1f ms per file (goal < 50); write %.1f ms per file; %d saved\n",
                kFiles, search, (search - gates) / kFiles, write / kFiles, saved);
    window.stopWorkers();
}

void openEditor(const std::filesystem::path& folder) {
    constexpr int kFiles = 500;
    const std::vector<std::filesystem::path> files = makeFiles(folder / "open", kFiles);
    auto media = std::make_unique<velm::MediaController>(folder / "data2", velm::PlayerOutput::Offline);
    velm::LibraryWindow window;
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        window.openTagEditor(files, *media);
        runs.push_back(msSince(start));
    }
    std::sort(runs.begin(), runs.end());
    std::printf("open: editor on %d files, stall median %.1f ms, worst %.1f ms (goal < 250)\n", kFiles, runs[runs.size() / 2],
                runs.back());
}

}  // namespace

int main() {
    velm::test::TempDir folder("tagedit_bench");
    batch(folder.path());
    openEditor(folder.path());
    return 0;
}
