// The media controller on the player's offline output, pulled block by block like the frame loop does:
// the queue and transport commands, the end-of-track rules, normalisation gains, transitions and what
// queue edits and settings changes do to a prepared track.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library/LibraryFile.h"
#include "playback/FakeMprisPlayer.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "playback/Process.h"
#include "playback/AutoDj.h"
#include "playback/TrackEdgeAnalysis.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr uint32_t kRate = 48000;
constexpr size_t kBlock = 480;

// A stereo file of constant level `value`, `seconds` long.
fs::path writeLevel(const TempDir& folder, const std::string& name, double seconds, float value) {
    std::vector<float> data(static_cast<size_t>(seconds * kRate) * 2, value);
    const fs::path path = folder / (name + ".wav");
    EXPECT_TRUE(test::writeWav(path, data, kRate, 2));
    return path;
}

// A FLAC file with the given tags ("KEY=value").
fs::path writeTaggedFlac(const TempDir& folder, const std::string& name, const std::vector<std::string>& tags) {
    const std::vector<float> frames(kRate, 0.1f);
    const fs::path wav = folder / (name + "-source.wav");
    EXPECT_TRUE(test::writeWav16(wav, frames, kRate, 2));
    const fs::path flac = folder / (name + ".flac");
    std::vector<std::string> argv = {"flac", "-s", "-f"};
    for (const std::string& tag : tags) argv.push_back("--tag=" + tag);
    argv.insert(argv.end(), {"-o", flac.string(), wav.string()});
    EXPECT_TRUE(test::run(argv));
    return flac;
}

class MediaControllerOffline : public ::testing::Test {
protected:
    void SetUp() override {
        settings.normalize = 0;
        settings.transition = 0;
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        media->applySettings(settings);
        media->update();
    }

    // Renders `seconds` of output, running the frame loop's two calls after every block.
    void pull(double seconds, std::vector<float>* out = nullptr) {
        auto frames = static_cast<size_t>(seconds * kRate);
        std::vector<float> block(kBlock * 2);
        while (frames > 0) {
            const size_t n = std::min(frames, kBlock);
            ASSERT_EQ(media->player.render(block.data(), n), n);
            if (out) out->insert(out->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * 2));
            media->applySettings(settings);
            media->update();
            frames -= n;
        }
    }

    // `count` files of distinct levels in the queue, nothing playing.
    void queueFiles(int count, double seconds) {
        std::vector<fs::path> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(writeLevel(files, "t" + std::to_string(i), seconds, 0.1f * static_cast<float>(i + 1)));
        }
        ASSERT_EQ(media->addPaths(paths, false), static_cast<size_t>(count));
    }

    TempDir data{"velm_media_data"};
    TempDir files{"velm_media_files"};
    Settings settings;
    std::unique_ptr<MediaController> media;
};

TEST_F(MediaControllerOffline, PreviousRestartsAfterThreeSecondsAndWrapsAtTheStart) {
    queueFiles(3, 5.0);
    media->playTrack(1);
    pull(2.9);
    media->previous();
    EXPECT_EQ(media->playlist.current, 0u);

    media->playTrack(1);
    pull(3.1);
    media->previous();
    EXPECT_EQ(media->playlist.current, 1u);
    EXPECT_LT(media->player.position(), 0.1);

    media->playTrack(0);
    media->previous();
    EXPECT_EQ(media->playlist.current, 2u);
    media->next();
    EXPECT_EQ(media->playlist.current, 0u);  // next wraps also with repeat off
    EXPECT_TRUE(media->playbackStarted);
}

TEST_F(MediaControllerOffline, EndOfQueueFollowsTheRepeatMode) {
    struct Case {
        int repeat;
        std::optional<size_t> currentAfterEnd;
        int stateAfterEnd;
    };
    for (const Case& c : {Case{0, std::nullopt, 0}, Case{1, 0, 1}, Case{2, 1, 1}}) {
        SCOPED_TRACE(c.repeat);
        media->clearPlaylist();
        queueFiles(2, 0.6);
        media->playlist.repeat = c.repeat;
        media->playTrack(1);
        pull(0.8);
        EXPECT_EQ(media->playlist.current, c.currentAfterEnd);
        EXPECT_EQ(media->player.state, c.stateAfterEnd);
    }
    // After the queue ran out, a play command starts the first entry of the order.
    media->clearPlaylist();
    queueFiles(2, 0.6);
    media->playlist.repeat = 0;
    media->playTrack(1);
    pull(0.8);
    media->togglePlay();
    EXPECT_EQ(media->playlist.current, 0u);
    EXPECT_EQ(media->player.state, 1);
}

// After the queue has ended, "previous" plays the track heard last again, shorter or longer than
// the restart threshold: the deck it ended on is stopped, so a seek there would be heard by no one.
TEST_F(MediaControllerOffline, PreviousAfterTheEndOfTheQueuePlaysTheLastTrackAgain) {
    for (const double seconds : {2.0, 4.0}) {
        SCOPED_TRACE(seconds);
        media->clearPlaylist();
        queueFiles(3, seconds);
        media->playTrack(2);
        pull(seconds + 0.2);
        ASSERT_EQ(media->player.state, 0);
        ASSERT_FALSE(media->playlist.current);
        media->previous();
        EXPECT_EQ(media->playlist.current, 2u);
        EXPECT_EQ(media->player.state, 1);
        std::vector<float> out;
        pull(0.1, &out);
        EXPECT_NEAR(out.back(), 0.3f, 1e-3) << "the last track is heard";
        // While it plays, "previous" goes back as usual.
        media->previous();
        EXPECT_EQ(media->playlist.current, 1u);
    }
}

TEST_F(MediaControllerOffline, GaplessSwitchAdoptsThePreparedTrack) {
    queueFiles(2, 1.0);
    media->playTrack(0);
    std::vector<float> out;
    pull(1.5, &out);
    EXPECT_EQ(media->playlist.current, 1u);
    EXPECT_FALSE(media->transitioned);  // only transitions 1 and 2 announce the change
    // No gap: every frame of the first 1.5 s carries one of the two levels.
    for (size_t frame = 0; frame < out.size() / 2; ++frame) {
        ASSERT_GT(out[frame * 2], 0.05f) << frame;
    }
}

TEST_F(MediaControllerOffline, RemoveTracksTakesEachIndexOnceAndStopsThePlayingTrack) {
    queueFiles(5, 5.0);
    media->playTrack(3);
    media->removeTracks({3, 3, 1});
    EXPECT_EQ(media->playlist.tracks.size(), 3u);
    EXPECT_FALSE(media->playlist.current);
    EXPECT_EQ(media->player.state, 0);
    EXPECT_EQ(media->playlist.tracks[1].path.filename(), "t2.wav");
    // The queue file follows at once.
    EXPECT_EQ(Playlist::pathLines(test::readFile(data / "playlist.m3u8")).size(), 3u);
}

TEST_F(MediaControllerOffline, PlayNextQueuesBehindTheCurrentTrackInArrivalOrder) {
    queueFiles(5, 5.0);
    media->playTrack(2);
    const fs::path a = writeLevel(files, "a", 1, 0.2f), b = writeLevel(files, "b", 1, 0.2f);
    media->playNext({a});
    media->playNext({b});
    EXPECT_EQ(media->playlist.tracks[3].path, a);
    EXPECT_EQ(media->playlist.tracks[4].path, b);
    EXPECT_EQ(media->playlist.current, 2u);
}

TEST_F(MediaControllerOffline, EnqueueStartsOnlyWhenStoppedAndPlayFilesClampsTheIndex) {
    queueFiles(1, 5.0);
    media->playTrack(0);
    media->togglePlay();
    ASSERT_EQ(media->player.state, 2);
    media->enqueue({writeLevel(files, "paused", 1, 0.2f)});
    EXPECT_EQ(media->playlist.current, 0u);
    EXPECT_EQ(media->player.state, 2);

    media->clearPlaylist();
    ASSERT_EQ(media->player.state, 0);
    media->enqueue({writeLevel(files, "stopped", 1, 0.2f)});
    EXPECT_EQ(media->playlist.current, 0u);
    EXPECT_EQ(media->player.state, 1);

    const std::vector<fs::path> three = {writeLevel(files, "x", 1, 0.2f), writeLevel(files, "y", 1, 0.2f),
                                         writeLevel(files, "z", 1, 0.2f)};
    media->playFiles(three, 10);
    EXPECT_EQ(media->playlist.tracks.size(), 3u);
    EXPECT_EQ(media->playlist.current, 2u);
    EXPECT_EQ(media->player.nowPlaying.path, three[2].string());
}

TEST_F(MediaControllerOffline, NormalisationGainFollowsTagsLibraryAndPreamp) {
    const fs::path albumOnly = writeTaggedFlac(files, "album", {"REPLAYGAIN_ALBUM_GAIN=-4.00 dB"});
    const fs::path trackOnly = writeTaggedFlac(files, "track", {"REPLAYGAIN_TRACK_GAIN=-7.00 dB"});
    const fs::path loud = writeTaggedFlac(files, "loud", {"REPLAYGAIN_TRACK_GAIN=+15.00 dB"});
    const fs::path none = writeTaggedFlac(files, "none", {"TITLE=None"});
    ASSERT_EQ(media->addPaths({albumOnly, trackOnly, loud, none}, false), 4u);

    auto gainDb = [&](int normalize, float preamp, size_t index) {
        settings.normalize = normalize;
        settings.normalize_preamp_db = preamp;
        media->applySettings(settings);
        media->playTrack(index);
        return 20.0 * std::log10(media->player.gain);
    };
    EXPECT_NEAR(gainDb(1, 0, 0), -4.0, 1e-3);
    EXPECT_NEAR(gainDb(2, 0, 1), -7.0, 1e-3);
    EXPECT_NEAR(gainDb(1, 0, 2), 6.0, 1e-3);   // never more than +6 dB
    EXPECT_NEAR(gainDb(1, 0, 3), -6.0, 1e-3);  // nothing known anywhere
    EXPECT_NEAR(gainDb(1, 3, 3), -3.0, 1e-3);
    EXPECT_NEAR(gainDb(0, 3, 0), 0.0, 1e-3);

    // A file without gain data takes the library's mean.
    auto entries = std::make_shared<std::vector<LibraryTrack>>(2);
    (*entries)[0].path = files / "a.flac";
    (*entries)[0].tags.trackGain = -2.0f;
    (*entries)[0].tags.title = "Aus der Bibliothek";
    (*entries)[1].path = files / "b.flac";
    (*entries)[1].measuredGain = -8.0f;
    {
        std::lock_guard lock(media->library->mutex);
        media->library->tracks = entries;
    }
    EXPECT_NEAR(gainDb(1, 0, 3), -5.0, 1e-3);
    // Known tracks take their texts from the library without touching the file (it does not exist).
    const std::vector<Track> known = media->tracksFor({files / "a.flac", none});
    EXPECT_EQ(known[0].title, "Aus der Bibliothek");
    EXPECT_EQ(known[1].title, "None");

    // Changing the mode applies to the playing track at once.
    media->playTrack(0);
    settings.normalize = 0;
    media->applySettings(settings);
    EXPECT_NEAR(media->player.gain, 1.0f, 1e-6);
}

TEST_F(MediaControllerOffline, CrossfadeIsScheduledAndAdoptedOrCancelledBySettingsAndSeek) {
    settings.transition = 1;
    settings.crossfade_seconds = 2.0f;
    media->applySettings(settings);
    queueFiles(2, 5.0);
    media->playTrack(0);
    pull(0.1);
    // The next track is prepared at once (less than fade + 25 s remain); without an analysis the plan
    // is the plain crossfade over the full length, decided 3 s before the fade.
    ASSERT_TRUE(media->preparedIndex);
    EXPECT_EQ(*media->preparedIndex, 1u);
    const uint64_t start = media->player.engineTime();
    pull(0.1);
    ASSERT_NE(media->player.switchFrame, 0u);
    EXPECT_NEAR(static_cast<double>(media->player.switchFrame) - static_cast<double>(start),
                (3.0 - 0.1) * kRate, kBlock * 2.0);

    // A new crossfade length cancels the scheduled switch; the next frame prepares again.
    settings.crossfade_seconds = 1.0f;
    media->applySettings(settings);
    EXPECT_EQ(media->player.switchFrame, 0u);
    EXPECT_FALSE(media->player.hasNext());
    EXPECT_FALSE(media->preparedIndex);
    pull(0.05);
    ASSERT_TRUE(media->preparedIndex);

    // A seek drops the prepared deck, and the next frame prepares again.
    media->player.seek(0.5);
    pull(0.05);
    EXPECT_TRUE(media->player.hasNext());

    pull(5.0);
    EXPECT_EQ(media->playlist.current, 1u);
    EXPECT_TRUE(media->transitioned);
}

// A chain of tracks shorter than twice the crossfade plus the preparation lead: the next switch is
// scheduled while a track still fades in, and yet every track fades in and out over the whole set
// time. Constant levels 0.1, 0.2 and 0.3 show the mix a·(1 − x) + b·x through both crossfades.
TEST_F(MediaControllerOffline, ShortTracksFadeInAndOutOverTheWholeCrossfade) {
    settings.transition = 1;
    settings.crossfade_seconds = 3.0f;
    media->applySettings(settings);
    queueFiles(3, 10.0);
    media->playTrack(0);
    const uint64_t begin = media->player.engineTime();
    std::vector<float> out;
    std::vector<uint64_t> switches;
    std::vector<float> block(kBlock * 2);
    for (size_t done = 0; done < static_cast<size_t>(23.0 * kRate); done += kBlock) {
        ASSERT_EQ(media->player.render(block.data(), kBlock), kBlock);
        out.insert(out.end(), block.begin(), block.end());
        media->applySettings(settings);
        media->update();
        // The edge analysis is done before the next block, so each switch is scheduled as early as a
        // real device allows: the one out of the second track while that track still fades in.
        if (media->pendingEdges.valid()) media->pendingEdges.wait();
        const uint64_t at = media->player.switchFrame;
        if (at != 0 && (switches.empty() || switches.back() != at)) switches.push_back(at);
    }
    ASSERT_EQ(switches.size(), 2u);
    const auto level = [&](uint64_t frame) { return out[(frame - begin) * 2]; };
    const uint64_t fade = 3 * kRate;
    // The plan: each fade begins 3 s before the end of the outgoing track.
    EXPECT_NEAR(static_cast<double>(switches[0] - begin), 7.0 * kRate, 2.0 * kBlock);
    EXPECT_NEAR(static_cast<double>(switches[1] - switches[0]), 7.0 * kRate, 2.0 * kBlock);
    const float levels[] = {0.1f, 0.2f, 0.3f};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const uint64_t t = switches[i];
        const float a = levels[i];
        const float b = levels[i + 1];
        EXPECT_NEAR(level(t - kRate / 2), a, 1e-3);
        for (const double x : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            const auto frame = t + static_cast<uint64_t>(x * static_cast<double>(fade));
            EXPECT_NEAR(level(frame), a * (1.0 - x) + b * x, 3e-3) << "at " << x << " of the fade";
        }
        EXPECT_NEAR(level(t + fade + kRate / 2), b, 1e-3);
        // Never a dip or a jump: the mix stays between the two levels all through the fade.
        for (uint64_t frame = t; frame < t + fade; frame += kBlock) {
            ASSERT_GE(level(frame), a - 3e-3);
            ASSERT_LE(level(frame), b + 3e-3);
        }
    }
    EXPECT_EQ(media->playlist.current, 2u);
}

TEST_F(MediaControllerOffline, BeatMatchedSwitchHappensAtThePlannedBeat) {
    // Two 12-second click tracks at 120 BPM.
    std::vector<fs::path> paths;
    for (const char* name : {"one", "two"}) {
        const fs::path path = files / (std::string(name) + ".wav");
        ASSERT_TRUE(test::run({"sox", "-n", "-r", "48000", "-b", "16", "-c", "2", path.string(), "synth", "0.03",
                               "pinknoise", "fade", "0", "0.03", "0.025", "pad", "0", "0.47", "repeat", "23"}));
        paths.push_back(path);
    }
    ASSERT_EQ(media->addPaths(paths, false), 2u);
    settings.transition = 2;
    settings.crossfade_seconds = 2.0f;
    media->applySettings(settings);
    media->playTrack(0);
    const uint64_t trackStart = media->player.engineTime();
    pull(0.05);
    // Offline rendering outruns the background analysis; a real device gives it 25 s.
    ASSERT_TRUE(media->pendingEdges.valid());
    media->pendingEdges.wait();
    pull(0.05);
    ASSERT_NE(media->player.switchFrame, 0u);

    // The same analysis the controller ran in the background gives the plan it scheduled.
    const double duration = media->player.lengthSeconds();
    const TransitionPlan plan = planTransition(analyzeTrackEdge(paths[0], std::max(duration - 45, 0.0), 45), duration,
                                               analyzeTrackEdge(paths[1], 0, 40), 2.0, true);
    ASSERT_TRUE(plan.beatLocked);
    EXPECT_NEAR(plan.fade, 2.0, 0.01);  // one bar of the measured tempo
    EXPECT_NEAR(static_cast<double>(media->player.switchFrame - trackStart), plan.start * kRate, 2.0 * kBlock);

    pull(plan.start + 0.1);
    EXPECT_EQ(media->playlist.current, 1u);
    EXPECT_TRUE(media->transitioned);
    EXPECT_EQ(media->player.nowPlaying.path, paths[1].string());
}

TEST_F(MediaControllerOffline, QueueEditsKeepThePreparedTrackOnItsRow) {
    queueFiles(4, 5.0);
    media->playTrack(2);
    pull(0.05);
    ASSERT_EQ(media->preparedIndex, 3u);
    // An edit above shifts the prepared row with its track.
    media->removeTracks({0});
    EXPECT_EQ(media->preparedIndex, 2u);
    EXPECT_EQ(media->playlist.tracks[*media->preparedIndex].path, media->preparedPath);
    // Removing the prepared track itself cancels the preparation; the switch never plays it.
    media->removeTracks({2});
    EXPECT_FALSE(media->preparedIndex);
    EXPECT_FALSE(media->player.hasNext());

    // A move by the queue list: the next frame prepares the track that now follows, and the switch
    // marks the row of the track that really plays.
    media->clearPlaylist();
    queueFiles(3, 1.0);
    media->playTrack(0);
    pull(0.05);
    ASSERT_EQ(media->preparedIndex, 1u);
    media->playlist.move(2, 1);
    pull(0.05);
    ASSERT_EQ(media->preparedIndex, 1u);
    EXPECT_EQ(media->preparedPath.filename(), "t2.wav");
    pull(1.0);
    ASSERT_EQ(media->playlist.current, 1u);
    EXPECT_EQ(media->player.nowPlaying.path, media->playlist.tracks[1].path.string());

    // A normalisation change drops a prepared track opened with the old gain.
    media->playTrack(0);
    pull(0.05);
    ASSERT_TRUE(media->preparedIndex);
    settings.normalize = 1;
    media->applySettings(settings);
    EXPECT_FALSE(media->preparedIndex);
    EXPECT_FALSE(media->player.hasNext());
}

// A damaged header length (an Info frame counting 2^32 - 1 frames, a STREAMINFO counting 2^36 - 1
// samples) is what the decoders report too: the player shows the length the tag reader found in the
// file instead, and the switch waits for the real end.
TEST_F(MediaControllerOffline, ADamagedHeaderLengthIsNotShown) {
    const fs::path wav = files / "source.wav";
    ASSERT_TRUE(test::writeWav16(wav, std::vector<float>(2 * kRate * 2, 0.1f), kRate, 2));
    struct Case {
        std::string name;
        std::vector<std::string> tool;
        std::string marker;
        std::ptrdiff_t offset;
        std::vector<unsigned char> value;
    };
    const Case cases[] = {
        {"cbr.mp3", {"lame", "--quiet", "-b", "128", wav.string()}, "Info", 8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"sine.flac", {"flac", "-s", "-f", wav.string(), "-o"}, "fLaC", 4 + 4 + 14, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = files / c.name;
        std::vector<std::string> argv = c.tool;
        argv.push_back(path.string());
        ASSERT_TRUE(test::run(argv));
        std::string bytes = test::readFile(path);
        const std::size_t at = bytes.find(c.marker);
        ASSERT_NE(at, std::string::npos);
        std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) + c.offset);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        media->clearPlaylist();
        ASSERT_EQ(media->addPaths({path}, false), 1u);
        media->playTrack(0);
        pull(0.05);
        EXPECT_NEAR(media->player.lengthSeconds(), 2.0, 0.1);
        pull(2.3);
        EXPECT_EQ(media->player.state, 0) << "the end of the file ends the track";
    }
}

TEST_F(MediaControllerOffline, AFifoInTheQueueNeitherBlocksNorSkips) {
    const fs::path fifo = files / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(media->addPaths({fifo}, true), 1u);
    EXPECT_EQ(media->tracksFor({fifo}).size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(media->player.state, 4);
    pull(0.1);
    EXPECT_EQ(media->player.state, 4);  // the error stays; nothing moves on by itself
    EXPECT_EQ(media->playlist.current, 0u);
}

TEST(MediaControllerOtherPlayer, TransportGoesToTheOtherPlayerOnlyWhileNothingOfOurOwnWaits) {
    TempDir data{"velm_media_other"};
    TempDir files{"velm_media_other_files"};
    test::PrivateBus bus(data.path());
    ASSERT_FALSE(bus.address.empty());
    test::FakeMprisPlayer other(bus.address, "other", "Anderer");
    {
        test::FakeMprisPlayer::Track track;
        track.title = "Fremd";
        other.set(track);
    }
    MediaController media(data.path() / "data", PlayerOutput::Offline);
    for (int i = 0; i < 300 && media.info.title.empty(); ++i) {
        media.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(media.info.title, "Fremd");
    media.next();
    for (int i = 0; i < 300 && other.nexts.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(other.nexts.load(), 1);

    // A station chosen last, even while it does not play: the commands stay with our own player.
    Station station;
    station.name = "Sender";
    station.url = "http://127.0.0.1:9/live";
    media.currentStation = station;
    media.next();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(other.nexts.load(), 1);
    media.currentStation.reset();

    // One file in the queue: the commands stay with our own player.
    ASSERT_EQ(media.addPaths({writeLevel(files, "own", 1, 0.2f)}, false), 1u);
    media.previous();
    media.togglePlay();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(other.previouses.load(), 0);
    EXPECT_EQ(other.playPause.load(), 0);
    EXPECT_EQ(media.playlist.current, 0u);  // previous started the queue, togglePlay paused it
    EXPECT_EQ(media.player.state, 2);
}

TEST_F(MediaControllerOffline, TheQueueSurvivesARestart) {
    queueFiles(3, 1.0);
    media.reset();
    media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
    EXPECT_EQ(media->playlist.tracks.size(), 3u);
    EXPECT_EQ(media->player.state, 0);
}

// Lets the frame loop's update run until the library's scans, also one it asked for meanwhile, are done.
void settleLibrary(MediaController& media) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((media.library->scanning || media.library->rescanAgain) && std::chrono::steady_clock::now() < deadline) {
        media.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(media.library->scanning);
    ASSERT_FALSE(media.library->rescanAgain);
}

int playsOf(const MediaController& media, const fs::path& path) {
    for (const LibraryTrack& track : *media.library->snapshot()) {
        if (track.path == path) return track.playCount;
    }
    return -1;
}

// Every way a path enters the queue (the command line and drops through addPaths, the library
// window's and the phone remote's enqueue, play next and play files) stores it absolute and
// normalised: the queue file names the file wherever the program starts, and the library counts
// its plays.
TEST_F(MediaControllerOffline, RelativePathsAreQueuedAbsoluteAndTheirPlaysCount) {
    const fs::path song = writeLevel(files, "song", 1.0, 0.2f);
    media->library->addFolder(files.path());
    settleLibrary(*media);
    const fs::path relative = song.lexically_relative(fs::current_path());
    ASSERT_TRUE(relative.is_relative());
    const fs::path spelled = "./" + relative.parent_path().string() + "//" + relative.filename().string();
    const struct {
        const char* way;
        std::function<void()> add;
    } ways[] = {
        {"addPaths", [&] { media->addPaths({spelled}, true); }},
        {"enqueue", [&] { media->enqueue({spelled}); }},
        {"playNext", [&] { media->playNext({spelled}); }},
        {"playFiles", [&] { media->playFiles({spelled}, 0); }},
    };
    int plays = 0;
    for (const auto& way : ways) {
        media->clearPlaylist();
        way.add();
        ASSERT_EQ(media->playlist.tracks.size(), 1u) << way.way;
        EXPECT_EQ(media->playlist.tracks[0].path, song) << way.way;
        if (media->player.state != 1) media->playTrack(0);  // play next queues only
        EXPECT_EQ(playsOf(*media, song), ++plays) << way.way;
        ASSERT_TRUE(media->saveQueue());
        EXPECT_EQ(Playlist::pathLines(test::readFile(media->playlistPath)), std::vector<fs::path>{song}) << way.way;
    }
}

// A first start adds a music folder and plays from it at once ("--play" with "--music-folder"): the
// play begins before the scan has listed the file, and counts once the scan lists it.
TEST_F(MediaControllerOffline, APlayBeforeTheFirstScanOfItsFolderCounts) {
    const fs::path song = writeLevel(files, "first", 1.0, 0.2f);
    media->addPaths({song}, true);  // the command line's order: the files to play, then the folders
    ASSERT_EQ(media->player.state, 1);
    media->library->addFolder(files.path());
    settleLibrary(*media);
    EXPECT_EQ(playsOf(*media, song), 1);
}

// The once-a-minute save, like every queue command's, only asks the library's worker to write: the
// frame goes on while another thread holds the library's lock, which formatting the file needs. The
// worker writes once the lock is free.
TEST_F(MediaControllerOffline, TheLibrarySaveLeavesTheFrameAtOnce) {
    const fs::path song = writeLevel(files, "song", 1.0, 0.2f);
    media->library->addFolder(files.path());
    settleLibrary(*media);
    ASSERT_TRUE(media->library->waitForSaves(std::chrono::seconds(30)));
    media->library->recordPlay(song);
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&, released = release.get_future()] {
        std::lock_guard lock(media->library->mutex);
        locked.set_value();
        released.wait_for(std::chrono::seconds(90));
    });
    locked.get_future().wait();
    auto frame = std::async(std::launch::async, [this] { media->saveWhenDue(media->lastSave + std::chrono::seconds(61)); });
    const bool returned = frame.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    holder.join();
    frame.get();
    EXPECT_TRUE(returned) << "the frame waited for the library's lock";
    ASSERT_TRUE(media->library->waitForSaves(std::chrono::seconds(30)));
    const LibraryFileContent onDisk = parseLibraryFile(test::readFile(data / "library.tsv"));
    ASSERT_EQ(onDisk.tracks.size(), 1u);
    EXPECT_EQ(onDisk.tracks[0].playCount, 1);
}

}  // namespace
}  // namespace velm
