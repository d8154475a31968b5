// The media controller's radio side on the player's offline output: starting stations, the favourite
// and recent lists with their play counts, the stations file across a restart, and saving the heard
// song from a station on 127.0.0.1 (songs encoded at test time, titles in the stream).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/StoreFile.h"
#include "library/TagReader.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "playback/RadioBarControls.h"
#include "radio/StationFixture.h"
#include "radio/StationsFile.h"
#include "support/DeadProcess.h"
#include "support/TempDir.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

constexpr size_t kBlock = 480;

Station station(const std::string& name, const std::string& url, int playCount = 0) {
    Station s;
    s.name = name;
    s.url = url;
    s.playCount = playCount;
    return s;
}

// Addresses nobody answers on: the player only tries to connect.
std::string deadUrl(int n) { return "http://127.0.0.1:9/station" + std::to_string(n); }

std::vector<std::string> urls(const std::vector<Station>& list) {
    std::vector<std::string> result;
    for (const Station& s : list) result.push_back(s.url);
    return result;
}

class MediaStations : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory of our own: the controller's click reports must never reach a public server.
        setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
    }
    void TearDown() override { media.reset(); }

    void restart() {
        media.reset();
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
    }

    TempDir data{"velm_stations_data"};
    std::unique_ptr<MediaController> media;
};

TEST_F(MediaStations, PlayingCountsPlaysAndKeepsTheRecentListNewestFirst) {
    media->importStations({station("Fav", deadUrl(1)), station("Other fav", deadUrl(2))}, "");
    media->stations.recent = {station("Old", deadUrl(3), 4), station("Old twice", deadUrl(3), 9)};
    media->playbackStarted = false;

    // A favourite twice: its count rises by 2 and the recent list holds it once, with the same count.
    media->playStation(station("Typed", deadUrl(1)));
    media->playStation(station("Typed", deadUrl(1)));
    EXPECT_TRUE(media->playbackStarted);
    EXPECT_EQ(media->player.nowPlaying.kind, 2);
    EXPECT_EQ(media->stations.favourites[0].playCount, 2);
    ASSERT_EQ(media->stations.recent.size(), 3u);
    EXPECT_EQ(media->stations.recent[0].name, "Fav");  // the favourite's record, not the typed one
    EXPECT_EQ(media->stations.recent[0].playCount, 2);
    EXPECT_GT(media->stations.recent[0].lastPlayed, 1.6e9);

    // A station only in the recent list with 4 plays moves to the front with 5 (and is there once,
    // also when a hand-edited file listed it twice).
    media->playStation(station("Old again", deadUrl(3)));
    ASSERT_EQ(media->stations.recent.size(), 2u);
    EXPECT_EQ(media->stations.recent[0].url, deadUrl(3));
    EXPECT_EQ(media->stations.recent[0].playCount, 5);
    EXPECT_EQ(media->stations.recent[1].url, deadUrl(1));
    ASSERT_TRUE(media->currentStation);
    EXPECT_EQ(media->currentStation->name, "Old again");

    // A count already at the int limit stays there.
    media->stations.recent[0].playCount = INT_MAX;
    media->playStation(station("Old again", deadUrl(3)));
    EXPECT_EQ(media->stations.recent[0].playCount, INT_MAX);

    for (int n = 10; n < 40; ++n) media->playStation(station("S", deadUrl(n)));
    EXPECT_EQ(media->stations.recent.size(), 20u);
    EXPECT_EQ(media->stations.recent[0].url, deadUrl(39));

    // Playing marks the file dirty but does not write it; shutdown does.
    EXPECT_TRUE(media->stationsDirty);
    const StationStore before = media->stations;
    restart();
    EXPECT_EQ(urls(media->stations.favourites), urls(before.favourites));
    EXPECT_EQ(urls(media->stations.recent), urls(before.recent));
    EXPECT_EQ(media->stations.favourites[0].playCount, 2);
    EXPECT_FALSE(media->currentStation);
}

TEST_F(MediaStations, FavouriteOperationsFollowTheAddress) {
    media->toggleFavorite(station("A", deadUrl(1)));
    media->toggleFavorite(station("B", deadUrl(2)));
    media->toggleFavorite(station("C", deadUrl(3)));
    EXPECT_TRUE(media->isFavorite(deadUrl(2)));
    EXPECT_FALSE(media->isFavorite(deadUrl(2) + "/"));
    EXPECT_FALSE(media->stationsDirty) << "each change is written at once";
    EXPECT_EQ(loadStations(media->stationsPath).favourites.size(), 3u);

    struct Move {
        size_t from, to;
        std::vector<int> order;  // station numbers afterwards
    } moves[] = {
        {0, 2, {2, 3, 1}}, {2, 0, {3, 1, 2}}, {0, 1, {2, 1, 3}}, {2, 1, {1, 3, 2}},
        {1, 1, {1, 2, 3}}, {0, 3, {1, 2, 3}}, {5, 0, {1, 2, 3}},
    };
    for (const Move& move : moves) {
        media->moveFavorite(move.from, move.to);
        std::vector<std::string> expected;
        for (int n : move.order) expected.push_back(deadUrl(n));
        EXPECT_EQ(urls(media->stations.favourites), expected) << move.from << " -> " << move.to;
        media->stations.favourites = {station("A", deadUrl(1)), station("B", deadUrl(2)), station("C", deadUrl(3))};
    }

    // An edit may change the address; an unknown old address changes and saves nothing.
    Station edited = station("B2", deadUrl(22));
    media->updateFavorite(deadUrl(2), edited);
    EXPECT_EQ(urls(media->stations.favourites), (std::vector<std::string>{deadUrl(1), deadUrl(22), deadUrl(3)}));
    media->stations.favourites.push_back(station("A twice", deadUrl(1)));
    media->updateFavorite(deadUrl(99), station("X", deadUrl(98)));
    EXPECT_EQ(media->stations.favourites.size(), 4u);

    // Removing takes every entry of the address (also given as a favourite's own address, which the
    // removal moves over); toggling a favourite removes the first only.
    media->removeFavorite(media->stations.favourites[0].url);
    EXPECT_EQ(urls(media->stations.favourites), (std::vector<std::string>{deadUrl(22), deadUrl(3)}));
    media->toggleFavorite(station("", deadUrl(3)));
    EXPECT_EQ(urls(media->stations.favourites), (std::vector<std::string>{deadUrl(22)}));
    EXPECT_EQ(urls(loadStations(media->stationsPath).favourites), (std::vector<std::string>{deadUrl(22)}));

    // An import adds each new address once; only stations without a group get the given one.
    Station grouped = station("G", deadUrl(5));
    grouped.group = "Eigene";
    const size_t added = media->importStations(
        {station("dup", deadUrl(22)), station("N", deadUrl(4)), grouped, station("N again", deadUrl(4))}, "Import");
    EXPECT_EQ(added, 2u);
    ASSERT_EQ(media->stations.favourites.size(), 3u);
    EXPECT_EQ(media->stations.favourites[1].group, "Import");
    EXPECT_EQ(media->stations.favourites[2].group, "Eigene");
    EXPECT_EQ(media->importStations({station("dup", deadUrl(4))}, "x"), 0u);
}

TEST_F(MediaStations, AFailedWriteStaysDirtyUntilTheNextWriteWorks) {
    std::ofstream(data / "blocker") << "a file where the folder should be";
    const fs::path good = media->stationsPath;
    media->stationsPath = data / "blocker" / "stations.tsv";
    media->toggleFavorite(station("A", deadUrl(1)));
    EXPECT_TRUE(media->stationsDirty);
    media->stationsPath = good;
    media->toggleFavorite(station("B", deadUrl(2)));
    EXPECT_FALSE(media->stationsDirty);
    EXPECT_EQ(loadStations(good).favourites.size(), 2u);
}

TEST_F(MediaStations, APlayedStationRestartsWhenStoppedAndAFileEndsIt) {
    media->playStation(station("A", deadUrl(1)));
    EXPECT_EQ(media->saveRadioSong(data / "songs").message,
              "Noch nichts zum Speichern – der Titel läuft gerade erst.");
    EXPECT_FALSE(fs::exists(data / "songs"));
    media->player.stop();
    media->playbackStarted = false;
    media->togglePlay();
    EXPECT_EQ(media->player.nowPlaying.kind, 2);
    EXPECT_TRUE(media->playbackStarted);
    EXPECT_EQ(media->stations.recent[0].playCount, 2);

    // A file takes over: the station is no longer current, and there is no radio song to save.
    const fs::path file = data / "tone.wav";
    ASSERT_TRUE(test::writeWav(file, std::vector<float>(48000 * 2, 0.1f), 48000, 2));
    ASSERT_EQ(media->addPaths({file}, false), 1u);
    media->playTrack(0);
    EXPECT_EQ(media->player.nowPlaying.kind, 1);
    EXPECT_FALSE(media->currentStation);
    const MediaController::SaveResult none = media->saveRadioSong(data / "songs");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, "");
    media->player.stop();
    media->togglePlay();
    EXPECT_EQ(media->player.nowPlaying.kind, 1) << "the queue, not the old station";
}

// A station on 127.0.0.1 with three songs of 6 s whose titles arrive where the songs start, all sent
// at once: the player hears them faster than real time and the archive holds every byte.
class MediaStationStream : public MediaStations {
protected:
    static void SetUpTestSuite() {
        folder = new TempDir("velm_station_songs");
        songs = test::makeSongs(*folder, 44100, 128, {440, 660, 880}, 6);
        songs[0].title = "Erste - Eins";
        songs[1].title = "AC/DC - T.N.T.";
        songs[2].title = std::string(300, 'z');
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        MediaStations::SetUp();
        for (const test::Song& song : songs) ASSERT_GT(song.bytes.size(), 65536u) << "sox or lame failed";
        sent = test::Station{songs, 8192};
        sent.burstBytes = sent.audio().size() + 65536;
        sent.bytesPerSecond = 16000;
        sent.loop = true;
        server = std::make_unique<test::LoopbackServer>(
            [this](const test::ReceivedRequest&) { return test::stationReply(sent); });
        Station s = station("Testsender", server->url("/live"));
        s.tags = "rock,pop";
        media->playStation(s);
    }
    void TearDown() override {
        media.reset();
        server.reset();
    }

    // Plays blocks like a device that never runs dry, until done or 30 s have passed.
    bool listenUntil(const std::function<bool()>& done, size_t moreBlocks = 0) {
        std::vector<float> block(kBlock * 2);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        size_t after = 0;
        while (after <= moreBlocks) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            media->update();
            RadioStream* stream = media->player.radio();
            if (media->player.state != 1 || stream == nullptr || stream->bufferedSeconds() < 0.3) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            media->player.render(block.data(), kBlock);
            if (after > 0 || done()) ++after;
        }
        return true;
    }
    // Listens until the song's title shows and one more second: the shown title and the estimate of
    // the heard byte may differ by a few hundred milliseconds at a change.
    bool hear(size_t song) {
        return listenUntil([&] { return media->player.nowPlaying.title == songs[song].title; }, 100);
    }
    std::string songBytes(size_t song) const {
        return sent.audio().substr(sent.songStart(song), sent.songStart(song + 1) - sent.songStart(song));
    }

    static inline TempDir* folder = nullptr;
    static inline std::vector<test::Song> songs;
    test::Station sent;
    std::unique_ptr<test::LoopbackServer> server;
};

TEST_F(MediaStationStream, TheHeardSongIsSavedWithItsTagAndTheStreamBytes) {
    ASSERT_TRUE(hear(1)) << media->player.error;
    TempDir target("velm_saved");
    const MediaController::SaveResult saved = media->saveRadioSong(target / "Mitschnitte");
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.path, (target / "Mitschnitte" / "AC_DC - T.N.T.mp3").string());
    EXPECT_EQ(saved.message, "Gespeichert: AC_DC - T.N.T");  // captured whole, the next title has begun
    const TrackTags tags = readTags(saved.path);
    EXPECT_EQ(tags.artist, "AC/DC");
    EXPECT_EQ(tags.title, "T.N.T.");
    EXPECT_EQ(tags.album, "Testsender");
    EXPECT_EQ(tags.genre, "rock");
    const std::string file = test::readFile(saved.path);
    const std::string song = songBytes(1);
    ASSERT_GT(file.size(), song.size());
    EXPECT_TRUE(file.ends_with(song)) << "the audio after the tag is the song as the station sent it";

    // Again: a numbered name; the 99th taken as well: nothing replaced.
    EXPECT_EQ(media->saveRadioSong(target / "Mitschnitte").path,
              (target / "Mitschnitte" / "AC_DC - T.N.T (2).mp3").string());
    for (int n = 3; n <= 99; ++n) {
        std::ofstream(target / "Mitschnitte" / ("AC_DC - T.N.T (" + std::to_string(n) + ").mp3")) << "keep";
    }
    const MediaController::SaveResult full = media->saveRadioSong(target / "Mitschnitte");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.message, "Speichern fehlgeschlagen");
    EXPECT_EQ(test::readFile(target / "Mitschnitte" / "AC_DC - T.N.T (99).mp3"), "keep");
    std::ofstream(target / "blocker") << "a file where the folder should be";
    EXPECT_EQ(media->saveRadioSong(target / "blocker").message, "Speichern fehlgeschlagen");

    // A title longer than a file name may be: the name and the message are cut.
    ASSERT_TRUE(hear(2));
    const MediaController::SaveResult capped = media->saveRadioSong(target.path());
    ASSERT_TRUE(capped.ok) << capped.message;
    EXPECT_EQ(fs::path(capped.path).filename().string(), std::string(200, 'z') + ".mp3");
    EXPECT_TRUE(capped.message.starts_with("Gespeichert: zzz"));
    EXPECT_LE(capped.message.size(), 255u + std::string(" (bis jetzt – der Titel läuft noch)").size());
}

TEST_F(MediaStationStream, TheBarsRadioControlsMoveTheTimeShiftAndSaveIntoTheRecordings) {
    TempDir music("velm_music");
    setenv("XDG_MUSIC_DIR", music.path().c_str(), 1);
    ASSERT_TRUE(hear(2)) << media->player.error;
    RadioStream* stream = media->player.radio();
    ASSERT_NE(stream, nullptr);
    ASSERT_GE(stream->rewindableSeconds(), 10.0);

    // Saved while the heard song is a second into the third one, which came whole in the station's first
    // burst. Not at live: there the station sends in real time, so the song heard may have begun a moment
    // ago and rightly hold too little to save, depending on how fast the test runs.
    const std::string toast = clickRadioBar(*media, RadioBarClick::Save);
    EXPECT_TRUE(toast.starts_with("Gespeichert: ")) << toast;
    EXPECT_TRUE(fs::is_directory(music / "Velmoria-Mitschnitte"));
    EXPECT_EQ(std::distance(fs::directory_iterator(music / "Velmoria-Mitschnitte"), {}), 1);

    EXPECT_EQ(clickRadioBar(*media, RadioBarClick::Back), "");
    EXPECT_EQ(media->player.state, 3) << "the stream buffers at its new place";
    ASSERT_TRUE(listenUntil([&] { return media->player.state == 1; }));
    EXPECT_GT(stream->delaySeconds(), 3.5);
    const RadioBarControls controls =
        radioBarControls(stream->delaySeconds(), stream->rewindableSeconds(), media->player.state);
    EXPECT_FALSE(controls.badgeLive);
    EXPECT_EQ(clickRadioBar(*media, RadioBarClick::Badge), "");
    ASSERT_TRUE(listenUntil([&] { return media->player.state == 1; }));
    EXPECT_LT(stream->delaySeconds(), 3.5);
    unsetenv("XDG_MUSIC_DIR");
}

TEST(RadioBarControls, FollowTheDelayTheArchiveAndThePlayerState) {
    struct Case {
        double delay, rewindable;
        int state;
        bool back, forward, skips;
        std::string badge;  // empty: no badge
        bool live;
    } cases[] = {
        {0.0, 0.0, 1, false, false, false, "LIVE", true},
        {3.4, 0.9, 1, false, false, false, "LIVE", true},
        {3.5, 1.0, 1, true, true, false, "-0:04", false},
        {2.0, 30.0, 2, true, false, false, "-0:02", false},  // paused near live: the delay, not LIVE
        {18.0, 30.0, 1, true, true, false, "-0:18", false},  // exactly 18 s: forward goes live
        {18.5, 30.0, 1, true, true, true, "-0:19", false},   // beyond: forward skips 15 s
        {20.0, 30.0, 1, true, true, true, "-0:20", false},
        {75.4, 90.0, 2, true, true, true, "-1:15", false},
        {20.0, 30.0, 3, true, true, true, "", false},  // connecting: no badge
        {0.0, 0.0, 4, false, false, false, "", false},
    };
    for (const Case& c : cases) {
        const RadioBarControls controls = radioBarControls(c.delay, c.rewindable, c.state);
        SCOPED_TRACE(testing::Message() << c.delay << " s behind, " << c.rewindable << " s back, state " << c.state);
        EXPECT_EQ(controls.backEnabled, c.back);
        EXPECT_EQ(controls.forwardEnabled, c.forward);
        EXPECT_EQ(controls.forwardSkips, c.skips);
        EXPECT_STREQ(controls.forwardTooltip, c.skips ? "15 s vor (Umschalt+→)" : "Live");
        EXPECT_STREQ(controls.backTooltip, "15 s zurück (Umschalt+←)");
        EXPECT_EQ(controls.badge, !c.badge.empty());
        EXPECT_EQ(controls.badgeText, c.badge);
        EXPECT_EQ(controls.badgeLive, c.live);
        EXPECT_STREQ(controls.badgeTooltip, c.badge.empty() || c.live ? "" : "Zeitversetzt – Klick: zurück zu live");
    }
}

// A station that starts playing, like a play or a finished scan, is on disk within a minute: a crash
// or a power cut costs at most that minute, not everything since the last command that saved.
TEST_F(MediaStations, AHeardStationIsOnDiskWithinAMinute) {
    media->playStation(station("Heard", deadUrl(41)));
    EXPECT_TRUE(media->stationsDirty);
    media->saveWhenDue(media->lastSave + 30s);
    EXPECT_TRUE(loadStations(media->stationsPath).recent.empty()) << "not before the minute is over";
    media->saveWhenDue(media->lastSave + 61s);
    EXPECT_FALSE(media->stationsDirty);
    EXPECT_EQ(urls(loadStations(media->stationsPath).recent), std::vector<std::string>{deadUrl(41)});
}

// Temporary files of writes a crash broke off do not pile up: each store removes those of dead
// writers when the program starts.
TEST_F(MediaStations, TemporariesOfDeadWritersAreRemovedAtStart) {
    media.reset();
    const std::string dead = std::to_string(test::deadProcess());
    const std::string alive = std::to_string(::getppid());
    std::vector<fs::path> stale;
    std::vector<fs::path> live;
    for (const char* store : {"library.tsv", "stations.tsv", "playlist.m3u8", "karaoke.txt"}) {
        stale.push_back(data / (std::string(store) + "." + dead + "-4.tmp"));
        live.push_back(data / (std::string(store) + "." + alive + "-0.tmp"));
    }
    for (const fs::path& file : stale) test::writeFile(file, "broken off");
    for (const fs::path& file : live) test::writeFile(file, "being written");
    restart();
    for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : live) EXPECT_TRUE(fs::exists(file)) << file;
}

// A stations or queue file this run cannot use is kept as "<name>.bad"; the saves that follow write
// a new file instead of an empty list over the old one.
TEST_F(MediaStations, UnusableStationsAndQueueFilesAreKeptAside) {
    struct Case {
        std::string name;
        std::function<void()> make;
        fs::path file;
        std::string reason;
    };
    const fs::path stationsFile = data / "stations.tsv";
    const fs::path queueFile = data / "playlist.m3u8";
    const std::vector<Case> cases = {
        {"stations: no stations text", [&] { test::writeFile(stationsFile, "\x89PNG\r\n\x1a\n\x01\x02 no list"); },
         stationsFile, "keine Senderliste"},
        {"stations: too large",
         [&] {
             test::writeFile(stationsFile, "#Velmoria-Stations 2\n");
             fs::resize_file(stationsFile, radio::kStationsFileLimit + 1);  // sparse
         },
         stationsFile, "größer als"},
        {"queue: too large",
         [&] {
             test::writeFile(queueFile, "#EXTM3U\n");
             fs::resize_file(queueFile, (std::uintmax_t{256} << 20) + 1);
         },
         queueFile, "größer als"},
    };
    const fs::path song = data / "music" / "song.mp3";
    test::writeFile(song, "x");
    for (const Case& c : cases) {
        media.reset();
        fs::remove(stationsFile);
        fs::remove(queueFile);
        c.make();
        const std::uintmax_t size = fs::file_size(c.file);
        ::testing::internal::CaptureStderr();
        restart();
        media->playStation(station("New", deadUrl(50)));
        media->enqueue({song});
        media.reset();
        const std::string log = ::testing::internal::GetCapturedStderr();
        fs::path bad = c.file;
        bad += ".bad";
        ASSERT_TRUE(fs::exists(bad)) << c.name << "\n" << log;
        EXPECT_EQ(fs::file_size(bad), size) << c.name;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("aufbewahrt als " + bad.string()), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(urls(loadStations(stationsFile).recent), std::vector<std::string>{deadUrl(50)}) << c.name;
        EXPECT_EQ(Playlist::pathLines(test::readFile(queueFile)), std::vector<fs::path>{song}) << c.name;
        fs::remove(bad);
    }
    restart();
}

// A store that can neither be used nor set aside (every name for a copy is taken, the last by a
// folder) is left exactly as it is for the whole run, whatever changes and saves follow; the log and
// the notices for the status toast say so for each.
TEST_F(MediaStations, UnusableStoresThatCannotBeSetAsideAreNeverWrittenOver) {
    media.reset();
    struct Store {
        const char* file;
        const char* name;  // in the log
        std::function<void(const fs::path&)> make;
    };
    const auto binary = [](const fs::path& file) { test::writeFile(file, "\x89PNG\r\n\x1a\n\x01\x02 no store"); };
    const Store stores[] = {
        {"library.tsv", "Bibliothek", binary},
        {"stations.tsv", "Senderliste", binary},
        {"karaoke.txt", "Karaoke-Liste", binary},
        {"playlist.m3u8", "Warteschlange",
         [](const fs::path& file) {
             test::writeFile(file, "#EXTM3U\n");
             fs::resize_file(file, (std::uintmax_t{256} << 20) + 1);  // sparse: costs no disk
         }},
    };
    struct Before {
        std::uintmax_t size;
        fs::file_time_type written;
    };
    std::vector<Before> before;
    for (const Store& store : stores) {
        const fs::path file = data / store.file;
        store.make(file);
        for (int copy = 1; copy <= 20; ++copy) {
            fs::create_directories(file.string() + ".bad" + (copy > 1 ? "." + std::to_string(copy) : "") + "/x");
        }
        before.push_back({fs::file_size(file), fs::last_write_time(file)});
    }
    const std::string binaryText = test::readFile(data / "library.tsv");
    takeStoreNotices();
    const fs::path song = data / "music" / "song.mp3";
    test::writeFile(song, "x");
    ::testing::internal::CaptureStderr();
    restart();
    media->playStation(station("New", deadUrl(60)));
    media->enqueue({song});
    media->library->addFolder(data / "music");
    media->karaoke->mark(song, true);
    media->saveAll();
    media.reset();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::vector<StoreNotice> notices = takeStoreNotices();
    for (std::size_t i = 0; i < std::size(stores); ++i) {
        const Store& store = stores[i];
        SCOPED_TRACE(store.file);
        const fs::path file = data / store.file;
        EXPECT_EQ(fs::file_size(file), before[i].size);
        EXPECT_EQ(fs::last_write_time(file), before[i].written);
        if (before[i].size == binaryText.size()) {
            EXPECT_EQ(test::readFile(file), binaryText);
        }
        EXPECT_NE(log.find(std::string("[warn] ") + store.name + " unbrauchbar ("), std::string::npos) << log;
        EXPECT_NE(log.find("die Datei bleibt in diesem Lauf unverändert: " + file.string() + "\n"), std::string::npos)
            << log;
        const auto noticed = std::find_if(notices.begin(), notices.end(), [&](const StoreNotice& n) { return n.file == file; });
        ASSERT_NE(noticed, notices.end());
        EXPECT_EQ(noticed->what, store.name);
        EXPECT_TRUE(noticed->copy.empty());
    }
    EXPECT_EQ(log.find("konnte nicht gespeichert werden"), std::string::npos) << "refused quietly: " << log;
}

}  // namespace
}  // namespace velm
