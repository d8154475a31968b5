// The library store on the UI thread's and the workers' hot paths, printed as a small report:
//   velm_library_bench [scan|rescan|file|framesave|loudness|karaoke]... (all when none is named)
// scan:     first scan of >= 2,000 generated files across the formats beside a TagLib walk-and-read
// rescan:   rescan of 20,000 unchanged entries
// file:     library.tsv save and load with 20,000 tracks
// framesave: what a save costs the thread that asks for it (the frame thread's once-a-minute save)
//            with 20,000 and 50,000 tracks, beside the whole write the library's worker does
// loudness: the meter beside libebur128 on the same buffers (x real time), and a measuring pass
// karaoke:  a karaoke pass with online lookups off over 20,000 tracks: time and bytes written
#include <ebur128.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include "TagFileSet.h"
#include "library/KaraokeIndex.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "library/LoudnessMeter.h"
#include "playback/AudioDecoding.h"
#include "playback/Playlist.h"
#include "support/TaggedMp3.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bytes this process handed to write calls so far.
std::uint64_t bytesWritten() {
    // The file holds pairs of a name with its colon and a number, which is why the key is compared
    // as "wchar:". The counter covers the whole process, console output included, so a caller
    // takes the difference of two readings.
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "wchar:") return value;
    }
    // Without a readable counter both readings are 0, and so is their difference.
    return 0;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Returns at once when no scan is running, so it belongs after rescan(). The 1 ms polling step can
// add about that much to a measured time.
void waitScan(const velm::Library& library) {
    while (library.scanning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Wipes the data folder and builds a new Library each time, so that no stored entry turns the
// first scan into a rescan. Both happen before the clock starts.
double scanOnce(const fs::path& music, const fs::path& data) {
    fs::remove_all(data);
    velm::Library library(data);
    library.folders = {music};
    const auto start = Clock::now();
    library.rescan();
    waitScan(library);
    const double seconds = secondsSince(start);
    // The result has served its purpose once timed, so the mark for unsaved changes is taken back.
    library.dirty = false;
    return seconds;
}

// Applies the library's own file filter, so both sides read the same kinds of file. The checksum
// adds title lengths and whole seconds, which makes use of the values read; it keeps growing over
// repeated calls.
double taglibWalk(const fs::path& music, std::size_t& checksum) {
    const auto start = Clock::now();
    for (const auto& entry : fs::recursive_directory_iterator(music)) {
        if (!entry.is_regular_file() || !velm::Playlist::isSupportedAudio(entry.path())) continue;
        TagLib::FileRef ref(entry.path().c_str(), true, TagLib::AudioProperties::Average);
        if (ref.isNull()) continue;
        if (ref.tag()) checksum += ref.tag()->title().size();
        if (ref.audioProperties()) checksum += static_cast<std::size_t>(ref.audioProperties()->lengthInSeconds());
    }
    return secondsSince(start);
}

// Copies a handful of generated files until there are enough, then times the library's scan and
// the plain TagLib walk over the same tree.
void benchScan(const fs::path& dir) {
    fs::create_directories(dir);
    const std::vector<fs::path> kinds = velm::bench::makeKinds(dir);
    if (kinds.size() < 2) {
        std::printf("scan: the tagging tools could not make the file set\n");
        return;
    }
    const fs::path music = dir / "music";
    std::size_t files = 0;
    // The inner loop finishes each set of kinds, so the total may pass 2000: seven kinds take 286
    // copies and give 2002 files.
    for (int copy = 0; files < 2000; ++copy) {
        for (const fs::path& kind : kinds) {
            // Ten copies share a folder: copy 23 lands in album2 with names starting "23-". The
            // number keeps names unique, which matters because copy_file throws when the target
            // exists.
            const fs::path target = music / ("album" + std::to_string(copy / 10)) / (std::to_string(copy) + "-" + kind.filename().string());
            fs::create_directories(target.parent_path());
            fs::copy_file(kind, target);
            ++files;
        }
    }
    std::size_t checksum = 0;
    taglibWalk(music, checksum);  // warms the page cache for both
    double own = 1e9;
    double taglib = 1e9;
    // The two take turns, so a busy spell on the machine can hit either, and the minimum drops
    // disturbed rounds. Starting from 1e9 lets the first round always replace it.
    for (int round = 0; round < 5; ++round) {
        own = std::min(own, scanOnce(music, dir / "data"));
        taglib = std::min(taglib, taglibWalk(music, checksum));
    }
    std::printf("scan: first scan of %zu files (%zu kinds), best of 5\n", files, kinds.size());
    std::printf("  Velmoria scan:          %9.0f files/s (%.3f s)\n", files / own, own);
    std::printf("  TagLib walk and read:   %9.0f files/s (%.3f s)\n", files / taglib, taglib);
    // Above 1 the library is faster: 2.00 means it needed half of TagLib's time.
    std::printf("  ratio:                  %9.2f x (checksum %zu)\n", taglib / own, checksum);
}

// 20,000 small tagged files in 200 folders.
fs::path makeSmallSet(const fs::path& dir) {
    // The set is built once and found again by a later part given the same folder, as the rescan
    // and karaoke parts are.
    const fs::path music = dir / "small";
    if (fs::exists(music)) return music;
    for (int i = 0; i < 20000; ++i) {
        // Dividing by 100 puts 100 files in each folder: track 1234 goes into folder12.
        const fs::path path = music / ("folder" + std::to_string(i / 100)) / ("track" + std::to_string(i) + ".mp3");
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so no file stays open across
        // the 20,000 rounds.
        std::ofstream(path, std::ios::binary) << velm::test::taggedMp3("Title " + std::to_string(i), "Artist " + std::to_string(i % 300));
    }
    return music;
}

// The first scan fills the library; the five that follow run on the same object with the files
// untouched, so they measure the cost of finding that nothing changed.
void benchRescan(const fs::path& dir) {
    const fs::path music = makeSmallSet(dir);
    velm::Library library(dir / "rescan-data");
    library.folders = {music};
    const auto first = Clock::now();
    library.rescan();
    waitScan(library);
    const double firstSeconds = secondsSince(first);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        library.rescan();
        waitScan(library);
        best = std::min(best, secondsSince(start));
    }
    std::printf("rescan: %zu entries, first scan %.3f s, rescan of unchanged entries %.3f s (best of 5)\n",
                library.snapshot()->size(), firstSeconds, best);
    library.dirty = false;
}

// Makes entries without files behind them. The values depend on the index alone, so every call
// with the same count gives the same list.
std::vector<velm::LibraryTrack> manyTracks(std::size_t count) {
    std::vector<velm::LibraryTrack> tracks(count);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        velm::LibraryTrack& t = tracks[i];
        // Index 1234 gives "Artist 34/Album 1234/3 Title of the song 1234.flac". The index in the
        // title keeps paths unique although artists, albums and track numbers repeat.
        t.path = "/home/user/Musik/Artist " + std::to_string(i % 300) + "/Album " + std::to_string(i % 1700) + "/" +
                 std::to_string(i % 14 + 1) + " Title of the song " + std::to_string(i) + ".flac";
        t.tags.title = "Title of the song " + std::to_string(i);
        t.tags.artist = "Artist " + std::to_string(i % 300);
        t.tags.album = "Album " + std::to_string(i % 1700);
        t.tags.albumArtist = t.tags.artist;
        t.tags.year = "2001";
        t.tags.genre = "Electronic";
        t.tags.track = static_cast<int>(i % 14 + 1);
        t.tags.trackTotal = 14;
        t.tags.duration = 180.5 + static_cast<double>(i % 97);
        t.tags.trackGain = -7.3f;
        t.mtime = 1700000000123456789LL + static_cast<long long>(i);
        t.size = 30000000 + i;
        t.added = 1700000000.25 + static_cast<double>(i);
        t.playCount = static_cast<int>(i % 9);
        // Matches the play count above: where i % 9 is 0 the track has no plays and therefore no
        // time of a last one.
        t.lastPlayed = i % 9 != 0 ? 1710000000.5 : 0;
        t.measuredGain = -6.5f;
    }
    // Text order differs from the order of creation: "Artist 10" sorts before "Artist 2".
    std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return tracks;
}

// Gives the library these tracks as a change that wants saving.
void setChanged(velm::Library& library, const std::vector<velm::LibraryTrack>& tracks) {
    // Folders, tracks and the dirty mark change together under the library's mutex. The tracks go
    // into a new shared vector, so anyone holding the previous one keeps it intact. Copying the
    // list takes place here, before the callers start their clocks.
    std::lock_guard lock(library.mutex);
    library.folders = {"/home/user/Musik"};
    library.tracks = std::make_shared<const std::vector<velm::LibraryTrack>>(tracks);
    library.dirty = true;
}

// Gives the 1 and 5 minute averages, printed around a run so that its timings can be judged
// against what else the machine was doing.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    in >> one >> five;
    return one + " " + five;
}

void benchFile(const fs::path& dir) {
    const std::vector<velm::LibraryTrack> tracks = manyTracks(20000);
    const fs::path data = dir / "file-data";
    double bestSave = 1e9;
    double bestLoad = 1e9;
    for (int round = 0; round < 5; ++round) {
        // A new Library on the same folder each round, so from the second round on the save meets
        // an existing file.
        velm::Library library(data);
        setChanged(library, tracks);
        auto start = Clock::now();
        library.save();
        bestSave = std::min(bestSave, secondsSince(start));
        start = Clock::now();
        library.load();
        bestLoad = std::min(bestLoad, secondsSince(start));
        // Compares the number of tracks, not their contents.
        if (library.snapshot()->size() != tracks.size()) std::printf("file: reload lost tracks\n");
    }
    std::printf("library.tsv with 20,000 tracks (%.1f MB): save %.1f ms, load %.1f ms (best of 5)\n",
                static_cast<double>(fs::file_size(data / "library.tsv")) / 1e6, bestSave * 1000, bestLoad * 1000);
}

// The frame thread asks for the save (requestSave); formatting, writing and syncing run on the
// library's worker. Beside it the same save done on the calling thread, as the frame did before.
void benchFrameSave(const fs::path& dir) {
    constexpr int kRounds = 30;
    std::printf("framesave: load average (1, 5 min) before: %s\n", loadAverage().c_str());
    // Two sizes show which of the times grow with the library.
    for (const std::size_t count : {std::size_t{20000}, std::size_t{50000}}) {
        const std::vector<velm::LibraryTrack> tracks = manyTracks(count);
        const fs::path data = dir / ("framesave-data-" + std::to_string(count));
        velm::Library library(data);
        std::vector<double> asked;
        std::vector<double> landed;
        std::vector<double> onCaller;
        for (int round = 0; round < kRounds; ++round) {
            // Marked as changed before each of the two saves, so the second has the same work to
            // do as the first.
            setChanged(library, tracks);
            auto start = Clock::now();
            library.requestSave();
            asked.push_back(secondsSince(start));
            // Waiting also keeps the worker's save from overlapping the direct save() below. After
            // a timeout the round still counts, with the time waited.
            if (!library.waitForSaves(std::chrono::minutes(2))) std::printf("framesave: the worker did not finish\n");
            // Uses the same start as the figure above, so it includes the request itself.
            landed.push_back(secondsSince(start));
            setChanged(library, tracks);
            start = Clock::now();
            library.save();
            onCaller.push_back(secondsSince(start));
        }
        // Sorted in place through the pointers, so an index is a rank from here on: of 30 rounds,
        // index 15 is taken as the median and index 29 is the worst.
        for (std::vector<double>* times : {&asked, &landed, &onCaller}) std::sort(times->begin(), times->end());
        const auto ms = [](const std::vector<double>& times, std::size_t at) { return times[at] * 1000; };
        std::printf("  %zu tracks (%.1f MB), %d rounds, median / worst:\n", count,
                    static_cast<double>(fs::file_size(data / "library.tsv")) / 1e6, kRounds);
        std::printf("    frame thread, requestSave:   %8.3f / %8.3f ms\n", ms(asked, kRounds / 2), ms(asked, kRounds - 1));
        std::printf("    worker, until written:       %8.1f / %8.1f ms\n", ms(landed, kRounds / 2), ms(landed, kRounds - 1));
        std::printf("    save() on the calling thread: %7.1f / %8.1f ms (what the frame paid before)\n",
                    ms(onCaller, kRounds / 2), ms(onCaller, kRounds - 1));
        library.dirty = false;
    }
    std::printf("framesave: load average (1, 5 min) after: %s\n", loadAverage().c_str());
}

// Returns interleaved stereo, left sample first. The fixed seed repeats the same noise in each
// run. At 44.1 kHz, 300 s make 13,230,000 frames, or about 106 MB of floats.
std::vector<float> musicLike(double rate, double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> out(frames * 2);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 0.05f);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Swells between 0.3 and 1.0 about every 10.5 s, so the loudness varies over the signal.
        // The noise is added outside it and stays constant.
        const double envelope = 0.3 + 0.7 * std::fabs(std::sin(t * 0.3));
        const double tone = 0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1760 * t);
        out[i * 2] = static_cast<float>(envelope * tone) + noise(random);
        out[i * 2 + 1] = static_cast<float>(envelope * tone * 0.8) + noise(random);
    }
    return out;
}

void benchLoudness(const fs::path& dir) {
    const double rate = 44100;
    const double seconds = 300;
    const std::vector<float> signal = musicLike(rate, seconds);
    const std::size_t frames = signal.size() / 2;
    double own = 1e9;
    double reference = 1e9;
    double ownLufs = 0;
    double referenceLufs = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        // Setting up the meter is inside the timed part, as are init and destroy for libebur128
        // below.
        velm::LoudnessMeter meter(static_cast<std::uint32_t>(rate), 2);
        // Both meters get blocks of 4096 frames, and the offset is doubled because a frame is two
        // floats. The last block is shorter: 13,230,000 frames leave 4016 for it.
        for (std::size_t at = 0; at < frames; at += 4096) meter.add(signal.data() + at * 2, std::min<std::size_t>(4096, frames - at));
        ownLufs = meter.integratedLoudness();
        own = std::min(own, secondsSince(start));
        start = Clock::now();
        ebur128_state* state = ebur128_init(2, static_cast<unsigned>(rate), EBUR128_MODE_I);
        for (std::size_t at = 0; at < frames; at += 4096) {
            ebur128_add_frames_float(state, signal.data() + at * 2, std::min<std::size_t>(4096, frames - at));
        }
        ebur128_loudness_global(state, &referenceLufs);
        ebur128_destroy(&state);
        reference = std::min(reference, secondsSince(start));
    }
    std::printf("loudness: %.0f s of stereo at 44.1 kHz, best of 3\n", seconds);
    // Audio length over time taken: 300 s measured in 0.1 s would be 3000 x.
    std::printf("  LoudnessMeter: %8.0f x real time, %.3f LUFS\n", seconds / own, ownLufs);
    std::printf("  libebur128:    %8.0f x real time, %.3f LUFS (difference %.4f LU)\n", seconds / reference, referenceLufs,
                std::fabs(ownLufs - referenceLufs));

    // A measuring pass, decoding included, over one copy of every kind ten times.
    const fs::path kindsDir = dir / "loudness-kinds";
    fs::create_directories(kindsDir);
    const std::vector<fs::path> kinds = velm::bench::makeKinds(kindsDir);
    const fs::path music = dir / "loudness-music";
    std::size_t files = 0;
    for (int copy = 0; copy < 10; ++copy) {
        for (const fs::path& kind : kinds) {
            fs::create_directories(music);
            fs::copy_file(kind, music / (std::to_string(copy) + "-" + kind.filename().string()));
            ++files;
        }
    }
    velm::Library library(dir / "loudness-data");
    library.folders = {music};
    // The library must know the files before it can measure them, and the scan stays outside the
    // timed pass.
    library.rescan();
    waitScan(library);
    library.setMeasureLoudness(true);
    const auto start = Clock::now();
    library.startMeasuring();
    while (library.toMeasure != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A count of zero doesn't mean the thread has returned, so it is joined before the results are
    // read. The check is needed because joining a thread that isn't running throws.
    if (library.measureThread.joinable()) library.measureThread.join();
    const double pass = secondsSince(start);
    std::size_t measured = 0;
    // Counts the tracks that ended up with a gain, while the rate printed below is based on all
    // files copied.
    for (const auto& track : *library.snapshot()) measured += track.measuredGain ? 1 : 0;
    std::printf("  measuring pass: %zu of %zu files (8 s each) in %.2f s: %.1f files/s\n", measured, files, pass,
                static_cast<double>(files) / pass);
    library.dirty = false;
}

void benchKaraoke(const fs::path& dir) {
    const fs::path music = makeSmallSet(dir);
    velm::Library library(dir / "karaoke-data");
    library.folders = {music};
    library.rescan();
    waitScan(library);
    library.dirty = false;
    const fs::path file = dir / "karaoke-data" / "karaoke.txt";
    velm::KaraokeIndex index(file, dir / "karaoke-data" / "lyrics");
    // Read after the scan, so that the scan's own writes stay out of the figure.
    const std::uint64_t writtenBefore = bytesWritten();
    const auto start = Clock::now();
    index.update(library, true, false);
    while (true) {
        const auto progress = index.progress();
        // Equal counts alone don't end the wait, since they also match at 0 of 0; busy has to be
        // clear too.
        if (progress.checked == progress.total && !progress.busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = secondsSince(start);
    const std::uint64_t written = bytesWritten() - writtenBefore;
    // file_size throws for a missing file, so a pass that wrote none is reported as 0.
    const std::uint64_t finalSize = fs::exists(file) ? fs::file_size(file) : 0;
    // The total can far exceed the final size: a file growing evenly to 1 MB over 20,000 complete
    // writes adds up to about 10 GB.
    std::printf("karaoke pass, online off, %d tracks: %.2f s (%.0f tracks/s); karaoke.txt %.2f MB, %.2f GB written "
                "(the file is written after every recorded result)\n",
                index.progress().total, seconds, index.progress().total / seconds, static_cast<double>(finalSize) / 1e6,
                static_cast<double>(written) / 1e9);
}

}  // namespace

// Runs the named parts in the order given, and a name that matches none is passed over. They share
// one temporary folder, removed at the end.
int main(int argc, char** argv) {
    std::vector<std::string> parts(argv + 1, argv + argc);
    if (parts.empty()) parts = {"scan", "rescan", "file", "framesave", "loudness", "karaoke"};
    // The process id keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("velm-library-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const std::string& part : parts) {
        // Gets a folder of its own, while the other parts pick distinct names inside the shared
        // one.
        if (part == "scan") benchScan(dir / "scan");
        if (part == "rescan") benchRescan(dir);
        if (part == "file") benchFile(dir);
        if (part == "framesave") benchFrameSave(dir);
        if (part == "loudness") benchLoudness(dir);
        if (part == "karaoke") benchKaraoke(dir);
    }
    fs::remove_all(dir);
    return 0;
}
