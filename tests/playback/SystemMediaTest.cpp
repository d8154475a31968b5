// Other players' now-playing over MPRIS, on a private session bus per test with fake players: which
// player is shown, units, when a new record is published, commands, a player that never answers,
// wrong types, long texts and the artwork sources.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "playback/FakeMprisPlayer.h"
#include "playback/SystemMedia.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using test::FakeMprisPlayer;
using Clock = std::chrono::steady_clock;

class SystemMediaBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address.empty()); }

    std::unique_ptr<FakeMprisPlayer> player(const std::string& suffix, const std::string& identity,
                                            const FakeMprisPlayer::Track& track, bool answers = true,
                                            bool wrongTypes = false) {
        auto fake = std::make_unique<FakeMprisPlayer>(bus.address, suffix, identity, answers, wrongTypes);
        EXPECT_TRUE(fake->ready());
        fake->set(track);
        return fake;
    }

    // Polls until `done` holds for the published record or the time is up.
    template <typename Done>
    bool waitFor(SystemMedia& media, Done&& done, std::chrono::milliseconds limit = 3000ms) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            // info and generation belong to the fixture and carry over between calls, so `done` is
            // also tried on a record that an earlier poll fetched; a condition that already holds
            // returns at once.
            media.poll(info, generation);
            if (done(info)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Waits until the watcher has carried out at least `passes` whole passes from now (publishing
    // included), counted by the calls that reach `fake`: a pass asks each shown player twice (its
    // state, then its name), so 2 * passes + 1 calls reach into the pass after the last one counted.
    static bool passesRun(const FakeMprisPlayer& fake, int passes) {
        // Example from a pass boundary with 40 calls counted and passes = 1: calls 41 and 42 are
        // the whole pass and call 43 opens the next one, so the publishing in between is done.
        const int until = fake.calls.load() + 2 * passes + 1;
        const auto end = Clock::now() + 10s * passes;
        while (fake.calls.load() < until) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The order of these two matters: the bus is given the folder's path, so the folder is built
    // first and destroyed after the bus.
    test::TempDir folder{"velm_mpris"};
    test::PrivateBus bus{folder.path()};
    SystemMedia::Info info;
    std::uint64_t generation = 0;
};

FakeMprisPlayer::Track song(const std::string& title, const std::string& status = "Playing") {
    FakeMprisPlayer::Track track;
    track.status = status;
    track.title = title;
    track.artists = {"Ada", "Bo"};
    track.album = "Platte";
    // Length is in microseconds but position in seconds; 215,000,000 has to arrive as a duration
    // of 215.0.
    track.lengthUs = 215'000'000;
    track.positionSeconds = 12.5;
    return track;
}

TEST_F(SystemMediaBus, ShowsThePlayingPlayerWithItsUnits) {
    // The paused player sorts first by name, so seeing "Spielt" below shows that playing outranks
    // name order.
    auto paused = player("aaa", "Erster", song("Pause", "Paused"));
    auto playing = player("bbb", "Zweiter", song("Spielt"));
    SystemMedia media;
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
    EXPECT_EQ(info.title, "Spielt");
    EXPECT_EQ(info.artist, "Ada, Bo");
    EXPECT_EQ(info.album, "Platte");
    EXPECT_EQ(info.source, "Zweiter");
    EXPECT_TRUE(info.playing);
    EXPECT_DOUBLE_EQ(info.duration, 215.0);
    EXPECT_NEAR(info.position, 12.5, 0.5);
    EXPECT_GT(info.stamp, 1e9);

    // Paused now, it stays shown: the previous choice wins among paused players.
    playing->set(song("Spielt", "Paused"));
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.playing; }));
    EXPECT_EQ(info.source, "Zweiter");
    // Both players are paused now and "aaa" sorts first; one more whole pass shows that the choice
    // does not fall back to name order after the change was published.
    ASSERT_TRUE(passesRun(*playing, 1));
    media.poll(info, generation);
    EXPECT_EQ(info.source, "Zweiter");
}

TEST_F(SystemMediaBus, WithoutAChoiceTheFirstPausedPlayerInNameOrderIsShown) {
    // The players are created against name order, so creation order cannot explain the result;
    // "aaa" sorts first but is stopped and has to be passed over.
    auto second = player("zzz", "Zweiter", song("B", "Paused"));
    auto first = player("mmm", "Erster", song("A", "Paused"));
    auto stopped = player("aaa", "Gestoppt", song("C", "Stopped"));
    SystemMedia media;
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
    EXPECT_EQ(info.source, "Erster");
}

TEST_F(SystemMediaBus, ASteadyTrackPublishesNothingNewButASeekDoes) {
    auto fake = player("p", "Spieler", song("Lied"));
    SystemMedia media;
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
    const std::uint64_t steady = generation;
    // Two passes give the watcher the chance to publish again; the poll after them must leave the
    // generation as it was.
    ASSERT_TRUE(passesRun(*fake, 2));
    media.poll(info, generation);
    EXPECT_EQ(generation, steady);

    fake->seekBy(2.0);
    EXPECT_TRUE(waitFor(media, [&](const SystemMedia::Info&) { return generation != steady; }, 2500ms));
}

TEST_F(SystemMediaBus, CommandsReachTheShownPlayerAtOnce) {
    auto fake = player("p", "Spieler", song("Lied"));
    SystemMedia media;
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
    std::this_thread::sleep_for(100ms);  // the watcher now waits for its next pass

    const auto sent = Clock::now();
    media.next();
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return i.title == "Lied (next)"; }, 3000ms));
    EXPECT_LT(Clock::now() - sent, 800ms);  // without waiting out the second between passes
    EXPECT_EQ(fake->nexts.load(), 1);

    media.togglePlay();
    media.previous();  // replaces the play/pause that was not carried out yet, or follows it
    // Waits up to about one second (100 times 10 ms). The play/pause count is not checked, since
    // both outcomes are allowed.
    for (int i = 0; i < 100 && fake->previouses.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fake->previouses.load(), 1);
}

TEST_F(SystemMediaBus, APlayerThatNeverAnswersHoldsNeitherThePassNorShutdown) {
    auto hung = player("aaa", "Hängt", song("Nie"), false);
    auto fake = player("bbb", "Spieler", song("Lied"));
    const auto start = Clock::now();
    {
        // The inner scope puts the destructor of media inside the timing: the 4 s below cover the
        // first record and the shutdown together, while the silent player still exists.
        SystemMedia media;
        ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
        EXPECT_EQ(info.source, "Spieler");
        EXPECT_LT(Clock::now() - start, 2s);
    }
    EXPECT_LT(Clock::now() - start, 4s);
}

TEST_F(SystemMediaBus, WrongTypesCountAsMissingAndLongTextsAreCut) {
    // This player claims to be playing and sorts first, so it would be shown if its values were
    // accepted.
    auto wrong = player("aaa", "Falsch", song("Falsch"), true, true);
    // 5000 x and a two-byte ä make 5002 bytes; the cut title has to land between 1000 and 1024.
    FakeMprisPlayer::Track longTrack = song(std::string(5000, 'x') + "\xC3\xA4");
    auto fake = player("bbb", "Spieler", longTrack);
    SystemMedia media;
    ASSERT_TRUE(waitFor(media, [](const SystemMedia::Info& i) { return !i.title.empty(); }));
    EXPECT_EQ(info.source, "Spieler");
    EXPECT_LE(info.title.size(), 1024u);
    EXPECT_GE(info.title.size(), 1000u);
}

TEST_F(SystemMediaBus, ArtworkComesOnlyOverHttpOrFromABoundedPlainFile) {
    test::LoopbackServer server([](const test::ReceivedRequest&) { return test::answer(200, "image/png", "PNGDATA"); });
    const std::filesystem::path cover = folder / "cover.jpg";
    std::ofstream(cover) << "JPEGDATA";
    const std::filesystem::path empty = folder / "empty.jpg";
    std::ofstream{empty};
    const std::filesystem::path fifo = folder / "pipe.jpg";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. Reading
    // the cover without a check of the file type could hang, and this case's title would then not
    // arrive in time.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {server.url("/cover.png"), "PNGDATA"},
        {"file://" + cover.string(), "JPEGDATA"},
        {"file://" + fifo.string(), ""},
        {"file://" + empty.string(), ""},
        {"file://" + folder.path().string(), ""},
        {"ftp://127.0.0.1/cover.png", ""},
    };
    auto fake = player("p", "Spieler", song("Lied"));
    SystemMedia media;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new title for each case keeps waitFor from accepting the previous case's record, whose
        // artwork would then be compared.
        FakeMprisPlayer::Track track = song("Lied " + std::to_string(++n));
        track.artUrl = c.url;
        fake->set(track);
        const std::string title = track.title;
        ASSERT_TRUE(waitFor(media, [&](const SystemMedia::Info& i) { return i.title == title; }));
        // Checked without another wait: the artwork has to be in the same record as the title. A
        // refused source leaves it empty and must not hold the title back.
        EXPECT_EQ(std::string(info.artwork.begin(), info.artwork.end()), c.expected);
    }
}

TEST(SystemMediaNoBus, PublishesNothingAndDropsCommands) {
    test::TempDir folder{"velm_nobus"};
    // Set before media is constructed. The final 1 overwrites an existing address, so the variable
    // no longer names the machine's real session bus but a socket path where nothing was created.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "none").string()).c_str(), 1);
    SystemMedia media;
    SystemMedia::Info info;
    std::uint64_t generation = 0;
    media.next();
    media.togglePlay();
    // Longer than the second between passes, so a second attempt would also have had its chance to
    // publish.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(media.poll(info, generation));
    EXPECT_TRUE(info.title.empty());
    EXPECT_EQ(info.position, -1);
}

}  // namespace
}  // namespace velm
