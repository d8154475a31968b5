// The player's radio deck on an engine without a device, fed by a station on 127.0.0.1: titles shown
// when their song is heard, the station name, buffering thresholds, jumps and the stream's end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/Log.h"
#include "playback/Player.h"
#include "radio/RadioStream.h"
#include "radio/StationFixture.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::Station;

constexpr uint32_t kRate = 48000;
constexpr size_t kBlock = 480;
const std::vector<double> kPitches = {440, 660, 880, 550};

bool updateUntil(Player& player, const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
        player.update();
    }
    return true;
}

// What the player sounded, block by block, with the title it showed after each block.
struct Heard {
    std::vector<float> samples;
    std::vector<std::string> titles;
};

// Renders while the stream has decoded audio to give, like a device that never runs dry.
void listen(Player& player, Heard& heard, double seconds) {
    std::vector<float> block(kBlock * 2);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (heard.titles.size() * kBlock < seconds * kRate && std::chrono::steady_clock::now() < deadline) {
        player.update();
        RadioStream* stream = player.radio();
        if (player.state != 1 || stream == nullptr || stream->bufferedSeconds() < 0.3) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        ASSERT_EQ(player.render(block.data(), kBlock), kBlock);
        heard.samples.insert(heard.samples.end(), block.begin(), block.end());
        player.update();
        heard.titles.push_back(player.nowPlaying.title);
    }
}

class PlayerRadioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new test::TempDir("player-radio");
        songs = test::makeSongs(*folder, 44100, 128, kPitches, 4);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        for (const test::Song& song : songs) ASSERT_GT(song.bytes.size(), 10000u) << "sox or lame failed";
    }

    static inline test::TempDir* folder = nullptr;
    static inline std::vector<test::Song> songs;
};

// Judged in windows of 50 ms away from any change of title: the pitch heard is the title's song.
// Returns the titles in the order they were shown.
std::vector<std::string> judgeTitles(const Heard& heard, const std::vector<test::Song>& songs, size_t& judged) {
    std::vector<std::string> shown;
    constexpr size_t kWindow = 5;      // blocks of 10 ms
    constexpr size_t kMargin = 25;     // 250 ms on both sides of a change
    for (size_t at = kMargin; at + kWindow + kMargin <= heard.titles.size(); at += kWindow) {
        const std::string& title = heard.titles[at];
        if (shown.empty() || shown.back() != title) shown.push_back(title);
        if (title.empty() || heard.titles[at - kMargin] != title || heard.titles[at + kWindow + kMargin - 1] != title) {
            continue;
        }
        const std::vector<float> window(heard.samples.begin() + static_cast<std::ptrdiff_t>(at * kBlock * 2),
                                        heard.samples.begin() + static_cast<std::ptrdiff_t>((at + kWindow) * kBlock * 2));
        const test::Pitch pitch = test::dominantPitch(window, kRate, kPitches);
        size_t song = 0;
        while (song < songs.size() && songs[song].title != title) ++song;
        EXPECT_LT(song, songs.size()) << title;
        if (song == songs.size()) continue;
        EXPECT_EQ(pitch.hz, songs[song].hz) << title << " at " << at * kBlock / double(kRate) << " s";
        EXPECT_GT(pitch.amplitude, 0.3);
        ++judged;
    }
    return shown;
}

TEST_F(PlayerRadioTest, EachTitleIsShownWhileItsSongIsHeard) {
    // All 16 s at once, then on at the bit rate: the player may listen faster than real time.
    Station station{songs, 8192};
    station.loop = true;
    station.bytesPerSecond = 16000;
    station.burstBytes = station.audio().size();
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    Player player(PlayerOutput::Offline);
    player.playRadio(server.url("/live"), "Testsender");
    EXPECT_EQ(player.state, 3);
    EXPECT_EQ(player.nowPlaying.kind, 2);
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; })) << player.error;

    Heard heard;
    listen(player, heard, 15);
    ASSERT_GE(heard.titles.size() * kBlock, 15u * kRate);
    size_t judged = 0;
    const std::vector<std::string> shown = judgeTitles(heard, songs, judged);
    EXPECT_GT(judged, 200u);
    const std::vector<std::string> expected = {songs[0].title, songs[1].title, songs[2].title, songs[3].title};
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + std::min(shown.size(), expected.size())),
              expected);
    EXPECT_EQ(player.nowPlaying.artist, "Testsender");

    // Jumps back and forth that land 0.5 to 1.5 s before a song starts: its title waits for it as
    // it does live, although the new decoder has read ahead.
    struct Jump {
        size_t song;   // whose start comes after the landing place
        double ahead;  // seconds before that start
    };
    ASSERT_TRUE(updateUntil(player, [&] { return player.radio()->bytesPerSecond.load() > 0; }));
    for (const Jump jump : {Jump{1, 0.5}, Jump{3, 1.5}, Jump{2, 1.0}}) {
        SCOPED_TRACE(fmt::format("{} s before song {}", jump.ahead, jump.song + 1));
        RadioStream& stream = *player.radio();
        // The archive still holds the stream's first byte: the rewindable time is the heard position.
        const double target = double(station.songStart(jump.song)) / stream.bytesPerSecond.load() - jump.ahead;
        player.radioSeek(target - stream.rewindableSeconds());
        ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; })) << player.error;
        Heard after;
        listen(player, after, jump.ahead + 2);
        size_t afterJudged = 0;
        const std::vector<std::string> afterShown = judgeTitles(after, songs, afterJudged);
        EXPECT_GT(afterJudged, 20u);
        EXPECT_EQ(afterShown, (std::vector<std::string>{songs[jump.song - 1].title, songs[jump.song].title}));
    }
}

TEST_F(PlayerRadioTest, AStationNamedByItsAddressTakesTheServersName) {
    Station station{songs, 8192};
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    const std::pair<std::string, std::string> cases[] = {
        {"Mein Sender", "Mein Sender"},
        {"https://radio.example/live", ""},
        {"http://", ""},
        {"https:/", "https:/"},
    };
    for (const auto& [name, kept] : cases) {
        Player player(PlayerOutput::Offline);
        player.playRadio(server.url("/live"), name);
        EXPECT_EQ(player.stationName, kept) << name;
        ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; })) << player.error;
        EXPECT_EQ(player.nowPlaying.artist, kept.empty() ? "Testwelle" : kept) << name;
    }
}

TEST_F(PlayerRadioTest, UnderrunsSwitchToConnectingOnlyWhenTheRingIsNearlyEmpty) {
    // Three seconds at once, then the bit rate: a player pulling faster than that runs dry.
    Station station{songs, 8192};
    station.loop = true;
    station.bytesPerSecond = 16000;
    station.burstBytes = 48000;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    Player player(PlayerOutput::Offline);
    player.playRadio(server.url("/live"), "Testsender");
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; })) << player.error;
    RadioStream& stream = *player.radio();

    // An underrun with plenty left changes nothing.
    ASSERT_GT(stream.bufferedSeconds(), 0.5);
    stream.underrun = true;
    player.update();
    EXPECT_EQ(player.state, 1);
    EXPECT_FALSE(stream.underrun.load());

    std::vector<float> block(kBlock * 2);
    for (int i = 0; i < 2000 && player.state == 1; ++i) {
        player.render(block.data(), kBlock);
        player.update();
    }
    EXPECT_EQ(player.state, 3);
    EXPECT_LT(stream.bufferedSeconds(), 0.2);
    // The deck stays; once more than a second is buffered again the player plays on.
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; }));
    EXPECT_GT(stream.bufferedSeconds(), 1.0);
    EXPECT_EQ(player.radio(), &stream);
}

TEST_F(PlayerRadioTest, JumpsRebuildTheDeckAndStopDeletesTheStream) {
    Station station{songs, 8192};
    station.loop = true;
    station.bytesPerSecond = 16000;
    station.burstBytes = 200000;
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    Player player(PlayerOutput::Offline);
    player.playRadio(server.url("/live"), "Testsender");
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1 && player.radio()->bytesPerSecond.load() > 0; }));
    // The server's burst put the player 12 s behind the live edge; from live, the delay counts the jump.
    player.radioGoLive();
    EXPECT_EQ(player.state, 3);
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; }));
    EXPECT_EQ(player.radio()->delaySeconds(), 0);  // the interface asks every frame; the first answer sets live
    player.radioSeek(-6);
    EXPECT_EQ(player.state, 3);
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; }));
    EXPECT_NEAR(player.radio()->delaySeconds(), 6, 1.5);
    player.radioGoLive();
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; }));
    EXPECT_NEAR(player.radio()->delaySeconds(), 0, 0.01);
    std::vector<float> block(kBlock * 2);
    player.render(block.data(), kBlock);
    player.stop();
    EXPECT_EQ(player.radio(), nullptr);
    EXPECT_EQ(player.state, 0);
    EXPECT_EQ(player.render(block.data(), kBlock), kBlock);
}

TEST_F(PlayerRadioTest, TheLogNamesTheStationWithoutLoginOrQuery) {
    Station station{songs, 8192};
    test::LoopbackServer server([&](const test::ReceivedRequest&) { return test::stationReply(station); });
    const auto logFile = *folder / "velmoria.log";
    log::openFile(logFile);
    const std::string address = fmt::format("http://hoerer:geheim@127.0.0.1:{}/live?token=abc123", server.port());
    Player player(PlayerOutput::Offline);
    player.playRadio(address, "Testsender");
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1; })) << player.error;
    EXPECT_EQ(player.radio()->url, address);  // the stream itself keeps the whole address
    EXPECT_EQ(server.requests().at(0).header("Authorization").rfind("Basic ", 0), 0u);
    const std::string text = test::readFile(logFile);
    EXPECT_NE(text.find(fmt::format("Radio: verbinde mit http://127.0.0.1:{}/live\n", server.port())), std::string::npos)
        << text;
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    EXPECT_EQ(text.find("hoerer"), std::string::npos);
    EXPECT_EQ(text.find("abc123"), std::string::npos);
}

TEST_F(PlayerRadioTest, TheStreamsEndShowsItsMessage) {
    Station station{songs, 8192};
    station.dropAfter = 100000;
    std::atomic<int> connections{0};
    test::LoopbackServer server([&](const test::ReceivedRequest&) {
        if (++connections > 1) return test::answer(404, "text/plain", "weg");
        return test::stationReply(station);
    });
    {
        Player player(PlayerOutput::Offline);
        player.playRadio(server.url("/gone"), "Testsender");
        ASSERT_TRUE(updateUntil(player, [&] { return player.state == 1 && player.radio()->bytesPerSecond.load() > 0; }));
        // The end comes while the jump is being carried out.
        player.radioSeek(-3);
        ASSERT_TRUE(updateUntil(player, [&] { return player.state == 4; }));
        EXPECT_EQ(player.error, "Server antwortet mit 404");
        EXPECT_EQ(player.radio(), nullptr);
        player.radioSeek(-3);  // nothing to jump in any more
        EXPECT_EQ(player.state, 4);
    }
    test::LoopbackServer refusing([](const test::ReceivedRequest&) { return test::answer(404, "text/plain", ""); });
    Player player(PlayerOutput::Offline);
    player.playRadio(refusing.url("/x"), "");
    ASSERT_TRUE(updateUntil(player, [&] { return player.state == 4; }));
    EXPECT_EQ(player.error, "Server antwortet mit 404");
}

}  // namespace
}  // namespace velm
