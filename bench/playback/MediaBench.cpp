// The media controller's per-frame cost and one pass of the other-players watcher:
//   velm_media_bench
// 1. applySettings and update with 20,000 tracks in the library and the queue while a file plays
//    (offline output, one 10-ms block rendered between frames), mean per frame (goal < 50 us).
// 2. A watcher pass over three fake MPRIS players on a private session bus, mean per pass.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "playback/FakeMprisPlayer.h"
#include "playback/MediaController.h"
#include "playback/Process.h"
#include "playback/SystemMediaWatcher.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kTracks = 20000;
// At 10 ms a block, 2000 frames play 20 s, well inside the 60 s file, so the track does not run
// out while the timing goes on.
constexpr int kFrames = 2000;
constexpr int kPasses = 200;
constexpr std::uint32_t kRate = 48000;

// A minute of quiet stereo.
fs::path writeMinute(const fs::path& folder) {
    const fs::path path = folder / "minute.wav";
    if (!velm::test::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth", "60", "sine",
                          "440", "vol", "0.01"})) {
        return {};
    }
    return path;
}

void frameCost(const fs::path& folder) {
    const fs::path minute = writeMinute(folder);
    velm::MediaController media(folder / "data", velm::PlayerOutput::Offline);
    velm::Settings settings;
    // Ticks the controller for at most 50 rounds of 10 ms, about half a second, so a library scan
    // can settle before its track list is replaced below.
    for (int i = 0; i < 50 && (media.library->scanning || media.library->rescanAgain); ++i) {
        media.applySettings(settings);
        media.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto entries = std::make_shared<std::vector<velm::LibraryTrack>>(kTracks);
    for (std::size_t i = 0; i < kTracks; ++i) {
        (*entries)[i].path = folder / fmt::format("music/{:06}.flac", i);
        (*entries)[i].tags.trackGain = -7.0f;
    }
    {
        // The list is filled before the lock is taken, so the mutex is held just for the pointer
        // assignment.
        std::lock_guard lock(media.library->mutex);
        media.library->tracks = entries;
    }
    media.playlist.tracks.resize(kTracks);
    // Only queue entry 0 points at the generated WAV; the other paths are made up and serve as
    // bulk.
    for (std::size_t i = 0; i < kTracks; ++i) media.playlist.tracks[i].path = i == 0 ? minute : (*entries)[i].path;
    // The queue's tracks were written directly, so the order is rebuilt before playback starts
    // from it.
    media.playlist.rebuildOrder();
    media.playTrack(0);

    // 480 frames of two channels make 960 floats, which is 10 ms at 48 kHz.
    std::vector<float> block(480 * 2);
    Clock::duration spent{};
    for (int frame = 0; frame < kFrames; ++frame) {
        // Rendering moves playback on between frames but stays outside the timed span, so its cost
        // is not in the mean.
        media.player.render(block.data(), 480);
        const auto start = Clock::now();
        media.applySettings(settings);
        media.update();
        spent += Clock::now() - start;
    }
    fmt::print("applySettings + update, {} tracks, file playing: {:.1f} us per frame (goal < 50 us)\n", kTracks,
               std::chrono::duration<double, std::micro>(spent).count() / kFrames);
}

void watcherPass(const fs::path& folder) {
    // Declared first and so destroyed last, after the watcher and the fake players that use the
    // bus.
    velm::test::PrivateBus bus(folder);
    if (bus.address.empty()) {
        fmt::print("watcher pass: no private bus\n");
        return;
    }
    std::vector<std::unique_ptr<velm::test::FakeMprisPlayer>> players;
    for (const char* name : {"one", "two", "three"}) {
        players.push_back(std::make_unique<velm::test::FakeMprisPlayer>(bus.address, name, name));
        velm::test::FakeMprisPlayer::Track track;
        track.status = "Paused";
        track.title = name;
        track.artists = {"Artist"};
        // In microseconds, so 200 seconds.
        track.lengthUs = 200'000'000;
        players.back()->set(track);
    }
    std::atomic<bool> quit{false};
    velm::MediaPlayers watcher(quit);
    watcher.sample();  // connects
    // The clock starts after the first sample, which keeps the cost of connecting out of the mean.
    const auto start = Clock::now();
    for (int i = 0; i < kPasses; ++i) watcher.sample();
    fmt::print("watcher pass over three players: {:.2f} ms\n",
               std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kPasses);
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / "velm_media_bench";
    // Clears what an interrupted run may have left; a folder that does not exist is no error here.
    fs::remove_all(folder);
    fs::create_directories(folder);
    frameCost(folder);
    watcherPass(folder);
    fs::remove_all(folder);
    return 0;
}
