// The library window on its hot paths, printed as a small report:
//   velm_librarywindow_bench [rows|draw|scan]... (all when none is named)
// rows: rebuildRows per view on a synthetic 50,000-track snapshot (5,000 artists, 8,000 albums), with
//       and without a search text; the queue signature of 5,000 entries, which is built every frame
// draw: one frame of the open window on 50,000 rows without a rebuild (CPU time of the GUI frame)
// scan: frames drawn while the library scans 2,000 files: how often the rows were rebuilt and what
//       the frames cost against frames without a scan
// grid: one frame of the album grid with 5,000 cards (CPU time of the GUI frame)
// albumsave: the album lookup's save of 20 FLAC files with a 1 MB cover from a loopback server,
//       time per file, beside the same save without a cover
#include "BenchChoice.h"
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "librarywindow/LibraryWindow.h"
#include "playback/MediaController.h"
#include "library/Library.h"
#include "support/LoopbackServer.h"
#include "support/TaggedMp3.h"
#include "ui/ImGuiFrame.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velm::LibraryTrack;
using velm::LibraryWindow;

// Elapsed time on a steady clock, waiting included, in fractions of a millisecond.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty. An even
// count yields the upper of the two middle values: for 200 times that is index 100.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Derives every field from the track's index, so each run measures the same data. Track 13001
// falls on album 5001 and artist 1, who also has album 1; artists 0 to 2999 have two albums and
// the others one. Albums 0 to 1999 hold seven tracks, the rest six.
velm::Library::Snapshot syntheticLibrary() {
    std::vector<LibraryTrack> tracks(50000);
    for (int i = 0; i < 50000; ++i) {
        LibraryTrack& t = tracks[static_cast<std::size_t>(i)];
        const int album = i % 8000;
        // Starting at 100000 keeps all numbers six digits long, so the paths sort as text in index
        // order.
        t.path = "/music/" + std::to_string(100000 + i) + ".mp3";
        t.tags.title = "Title " + std::to_string(i);
        t.tags.artist = "Artist " + std::to_string(album % 5000);
        t.tags.album = "Album " + std::to_string(album);
        t.tags.genre = "Genre " + std::to_string(i % 40);
        t.tags.year = std::to_string(1960 + i % 60);
        t.tags.track = 1 + i / 8000;
        t.tags.disc = 1;
        t.tags.duration = 120 + i % 300;
        // Every third track lacks a cover, which gives the views a mix of both cases.
        t.tags.hasCover = i % 3 != 0;
        t.added = i % 977;
        t.playCount = i % 7;
        // Tracks with a play count of 0 also get 0 as their last played time, so the two fields
        // agree.
        t.lastPlayed = i % 7 ? 1000 + i : 0;
    }
    // The list becomes const behind a shared pointer, so holders of the snapshot can share it
    // without copying 50,000 tracks.
    return std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
}

// Times buildRows directly on a hand-filled RowSource, without a media controller or a GUI frame,
// so drawing does not enter the numbers.
void benchRows() {
    LibraryWindow window;
    LibraryWindow::RowSource source;
    source.tracks = syntheticLibrary();
    std::vector<velm::Track> queue(5000);
    // Takes every seventh library path. The last is 100000 + 4999 * 7 = 134993, still inside the
    // library, so each queue entry has a matching track.
    for (std::size_t i = 0; i < queue.size(); ++i) queue[i].path = "/music/" + std::to_string(100000 + i * 7) + ".mp3";
    // The source holds a pointer, so the queue has to stay alive and in place while the source is
    // used.
    source.queue = &queue;
    const struct {
        const char* name;
        int view;
        const char* group;
        const char* search;
    } cases[] = {
        {"all", LibraryWindow::All, "", ""},
        {"all, search 'title 12'", LibraryWindow::All, "", "title 12"},
        {"artists (groups)", LibraryWindow::Artists, "", ""},
        {"artist open", LibraryWindow::Artists, "Artist 17", ""},
        {"albums (cards)", LibraryWindow::Albums, "", ""},
        {"genres, one open", LibraryWindow::Genres, "Genre 3", ""},
        {"recently added", LibraryWindow::RecentlyAdded, "", ""},
        {"recently played", LibraryWindow::RecentlyPlayed, "", ""},
        {"most played", LibraryWindow::MostPlayed, "", ""},
        {"incomplete", LibraryWindow::Incomplete, "", ""},
        {"queue (5,000)", LibraryWindow::Queue, "", ""},
    };
    std::printf("rebuildRows on 50,000 tracks (5,000 artists, 8,000 albums), median of 5 (goal < 50 ms):\n");
    for (const auto& c : cases) {
        window.view = c.view;
        window.selectedGroup = c.group;
        window.search = c.search;
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            // Marked stale before each round and outside the timed span, so that a round does not
            // profit from the rows of the one before.
            window.rowsDirty = true;
            const auto start = Clock::now();
            window.buildRows(source);
            times.push_back(msSince(start));
        }
        // The row, group and card counts show whether a view really produced the content its time
        // stands for.
        std::printf("  %-26s %8.2f ms  (%zu rows, %zu groups, %zu cards)\n", c.name, median(times), window.rows.size(),
                    window.groups.size(), window.albums.size());
    }
    // Set explicitly so that this measurement does not depend on which case ends the table.
    window.view = LibraryWindow::Queue;
    window.search.clear();
    const auto start = Clock::now();
    std::size_t length = 0;
    // Adding up the lengths uses each result. Dividing both the time and the sum by 1,000 gives
    // the figures for one call.
    for (int i = 0; i < 1000; ++i) length += window.rowSignatureFor(source).size();
    std::printf("queue signature of 5,000 entries, every frame: %.3f ms (goal < 0.3 ms; %zu bytes)\n",
                msSince(start) / 1000, length / 1000);
}

// A window with its own media controller and GUI. Members are destroyed in reverse order, so the
// window goes first, then the controller it draws from, and the GUI last.
struct Harness {
    explicit Harness(const fs::path& data) : media(data, velm::PlayerOutput::Offline) {}
    // Draws one frame and returns its whole time, the GUI's own start and end work included. The
    // requests are new for each frame and dropped afterwards, so nothing the window asks for is
    // carried out.
    double frame(float scale = 1.0f) {
        const auto start = Clock::now();
        gui.frame([&] {
            velm::LibraryRequests requests;
            window.draw(media, scale, 0, requests);
        }, true);
        return msSince(start);
    }
    velm::test::ImGuiFrame gui;
    velm::MediaController media;
    LibraryWindow window;
};

// The process id keeps two runs at the same time apart. The folder is created here, but removing
// it is left to the caller.
fs::path privateFolder(const char* name) {
    fs::path folder = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

void benchDraw() {
    const fs::path folder = privateFolder("velm_libwin_draw");
    {
        // The inner block destroys the harness before its data folder is deleted below.
        Harness harness(folder / "data");
        {
            // The snapshot is swapped under the library's mutex, and the block releases it before
            // the first frame, which would otherwise hang if drawing takes the same lock.
            std::lock_guard lock(harness.media.library->mutex);
            harness.media.library->tracks = syntheticLibrary();
        }
        harness.window.open = true;
        ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
        for (int i = 0; i < 5; ++i) harness.frame();  // rows built, the table settled
        std::vector<double> times;
        // Nothing changes the library or the view between these 200 frames, so they show the cost
        // of drawing alone.
        for (int i = 0; i < 200; ++i) times.push_back(harness.frame());
        std::printf("draw, window open on %zu rows without a rebuild: median %.3f ms per GUI frame "
                    "(goal < 1 ms)\n", harness.window.rows.size(), median(times));
        // Stopped while the controller and the data folder still exist.
        harness.window.stopWorkers();
    }
    // With an error code a failed removal does not throw, so a leftover folder cannot end the
    // benchmark.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Compares three phases with the same window: frames before the folder is added, frames during the
// scan, and 60 frames after it. A rebuild is seen as a change of the row signature from one frame
// to the next.
void benchScan() {
    const fs::path folder = privateFolder("velm_libwin_scan");
    fs::create_directories(folder / "music");
    // Small tagged files named f10000 to f11999, spread over 50 bands with 40 songs each.
    for (int i = 0; i < 2000; ++i) {
        std::ofstream(folder / "music" / ("f" + std::to_string(10000 + i) + ".mp3"), std::ios::binary)
            << velm::test::taggedMp3("Song " + std::to_string(i), "Band " + std::to_string(i % 50));
    }
    {
        Harness harness(folder / "data");
        harness.window.open = true;
        std::vector<double> idle;
        for (int i = 0; i < 60; ++i) idle.push_back(harness.frame());
        harness.media.library->addFolder(folder / "music");
        std::vector<double> scanning;
        int rebuilds = 0;
        // Taken before the loop so that a change in the very first scanning frame is counted.
        std::string last = harness.window.rowSignature;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        // Runs at least once, so the median and the maximum have a value. The size check keeps the
        // loop going if the scanning flag is not yet set or drops before all 2,000 tracks are
        // published; the deadline ends the wait after 60 seconds.
        do {
            scanning.push_back(harness.frame());
            if (harness.window.rowSignature != last) ++rebuilds;
            last = harness.window.rowSignature;
        } while ((harness.media.library->scanning || harness.media.library->snapshot()->size() < 2000) &&
                 Clock::now() < deadline);
        // The frame after the publication rebuilds: it counts with the scan.
        std::vector<double> after;
        for (int i = 0; i < 60; ++i) {
            after.push_back(harness.frame());
            if (harness.window.rowSignature != last) ++rebuilds;
            last = harness.window.rowSignature;
        }
        std::printf("scan of 2,000 files: %zu frames, %d rebuilds (%zu rows); median frame %.3f ms idle, %.3f ms "
                    "during the scan, %.3f ms after (max during %.3f ms, after %.3f ms)\n",
                    scanning.size(), rebuilds, harness.window.rows.size(), median(idle), median(scanning),
                    median(after), *std::max_element(scanning.begin(), scanning.end()),
                    *std::max_element(after.begin(), after.end()));
        harness.window.stopWorkers();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Uses its own library of 20,000 tracks on 5,000 albums, so each card stands for four tracks,
// numbered 1 to 4.
void benchGrid() {
    const fs::path folder = privateFolder("velm_libwin_grid");
    {
        Harness harness(folder / "data");
        std::vector<LibraryTrack> tracks(20000);
        for (int i = 0; i < 20000; ++i) {
            LibraryTrack& t = tracks[static_cast<std::size_t>(i)];
            t.path = "/music/" + std::to_string(100000 + i) + ".mp3";
            t.tags.title = "Title " + std::to_string(i);
            // The artist follows from the album number, so an album's four tracks agree: tracks
            // 701 and 5701 both give album 701 and artist 1.
            t.tags.artist = "Artist " + std::to_string(i % 5000 % 700);
            t.tags.album = "Album " + std::to_string(i % 5000);
            t.tags.year = std::to_string(1960 + i % 60);
            t.tags.track = 1 + i / 5000;
        }
        {
            std::lock_guard lock(harness.media.library->mutex);
            harness.media.library->tracks = std::make_shared<const std::vector<LibraryTrack>>(std::move(tracks));
        }
        harness.window.open = true;
        harness.window.view = LibraryWindow::Albums;
        ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
        // Five untimed frames let the grid build its cards before the measurement.
        for (int i = 0; i < 5; ++i) harness.frame();
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) times.push_back(harness.frame());
        std::printf("album grid with %zu cards: median %.3f ms per GUI frame (goal < 1 ms)\n",
                    harness.window.albums.size(), median(times));
        harness.window.stopWorkers();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// True when the command exits with status 0. The redirection is appended to the text, so it
// applies to the last command if several are passed.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Saves the album's 20 files through the lookup's writer; the milliseconds per file.
double timedAlbumSave(const fs::path& folder, const std::string& coverUrl, bool embed) {
    // Declared before the window and therefore destroyed after it, since the save is handed a
    // pointer to this library.
    velm::Library library(folder / "data");
    LibraryWindow window;
    std::vector<LibraryWindow::AlbumFile> files;
    velm::ReleaseDetails details;
    details.id = "0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b";
    details.title = "Album";
    details.coverUrl = coverUrl;
    for (int i = 0; i < 20; ++i) {
        const fs::path file = folder / ("copy" + std::to_string(i) + ".flac");
        // Each call starts again from the untagged tone, because the call before has written tags
        // into the copies.
        fs::copy_file(folder / "tone.flac", file, fs::copy_options::overwrite_existing);
        LibraryWindow::AlbumFile entry;
        entry.file = file;
        entry.proposed.title = "Title " + std::to_string(i);
        entry.proposed.album = "Album";
        entry.proposed.track = i + 1;
        entry.proposed.trackTotal = 20;
        // The index of the track added to details.tracks in this same round, so both lists have to
        // grow together.
        entry.match = i;
        entry.checked = true;
        files.push_back(entry);
        details.tracks.push_back({1, i + 1, entry.proposed.title, "Band", 1.0});
    }
    {
        // The window's album fields are filled under the mutex that the wait below also takes to
        // read the status.
        std::lock_guard lock(window.albumMutex);
        window.albumFiles = std::move(files);
        window.releaseDetails = details;
        window.embedCover = embed;
        window.albumStatus = 3;
    }
    const auto start = Clock::now();
    window.startAlbumSave(&library);
    // The save goes on after startAlbumSave returns, so the status is polled until it reads 7. The
    // lock ends before the sleep to let the save take it. A sleep of 0.2 ms adds about 0.01 ms to
    // the figure per file.
    while (true) {
        {
            std::lock_guard lock(window.albumMutex);
            if (window.albumStatus == 7) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The whole save is spread over the 20 files, including the cover's download.
    return msSince(start) / 20;
}

void benchAlbumSave() {
    const fs::path folder = privateFolder("velm_libwin_albumsave");
    const fs::path cover = folder / "cover.jpg";
    // Random noise compresses badly, which keeps the JPEG large at this size. The FLAC is a
    // three-second tone, so the audio stays small beside it.
    if (!shell("ffmpeg -nostdin -y -f lavfi -i 'nullsrc=s=1000x1000,geq=random(1)*255:random(2)*255:random(3)*255' "
               "-frames:v 1 -q:v 2 '" + cover.string() + "'") ||
        !shell("sox -n -r 44100 -c 2 '" + (folder / "tone.flac").string() + "' synth 3 sine 440 vol 0.1")) {
        std::printf("albumsave: ffmpeg or sox failed\n");
        return;
    }
    std::ifstream in(cover, std::ios::binary);
    const std::string picture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The handler refers to the picture in memory, so no disk read falls into the timing. The
    // picture is declared first and so outlives the server.
    velm::test::LoopbackServer server(
        [&picture](const velm::test::ReceivedRequest&) { return velm::test::answer(200, "image/jpeg", picture); });
    const double withCover = timedAlbumSave(folder, server.url("/front-500"), true);
    const double without = timedAlbumSave(folder, "", false);
    // MB means 1,048,576 bytes here.
    std::printf("album save of 20 FLAC files: %.2f ms per file with a %.2f MB cover (downloaded once), %.2f ms per "
                "file without\n", withCover, picture.size() / 1048576.0, without);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

// The parts run in this fixed order whatever the order of the arguments, and a name that matches
// none starts nothing.
int main(int argc, char** argv) {
    auto wanted = [&](const char* name) { return velm::bench::wanted(argc, argv, name); };
    if (wanted("rows")) benchRows();
    if (wanted("draw")) benchDraw();
    if (wanted("scan")) benchScan();
    if (wanted("grid")) benchGrid();
    if (wanted("albumsave")) benchAlbumSave();
    return 0;
}
