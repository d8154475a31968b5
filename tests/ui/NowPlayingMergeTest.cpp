// The merge of the three now-playing sources as a pure function: the own player's file or station and
// another player's record, with the cover each asks for. No stream, no device.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ui/NowPlayingTracker.h"

namespace velm {
namespace {

// The fields are filled by position: kind, title, artist, album, path. Kind 1 marks a file of the
// own player and kind 2, used below, a station.
NowPlaying file(const std::string& title, const std::string& artist, const std::string& path) {
    return NowPlaying{1, title, artist, "Album", path};
}

// A station puts its raw stream title in the title field and its own name in the artist field. The
// merge later splits the first and moves the second to the album.
NowPlaying station(const std::string& streamTitle, const std::string& name) { return NowPlaying{2, streamTitle, name, "", ""}; }

// The position is the one that held at the time of the stamp, so the two belong together. The
// artwork stays empty, which means no cover key unless a test adds some bytes.
SystemMedia::Info otherPlayer(bool playing, double position, double stamp, double duration) {
    SystemMedia::Info info;
    info.title = "Other Song";
    info.artist = "Other Artist";
    info.album = "Other Album";
    info.source = "Spotify";
    info.playing = playing;
    info.position = position;
    info.stamp = stamp;
    info.duration = duration;
    return info;
}

// A stand-in of the online search that remembers what it was asked.
struct RecordingSearch {
    std::string artist;
    std::string title;
    // The returned function holds a pointer to this object, and a cover loader built from it does
    // too. The recorder must therefore outlive both and must not be moved in between. The three
    // fixed bytes let a test recognise the search's result when it comes out of a loader.
    CoverSearch search() {
        return [this](const std::string& a, const std::string& t, const std::atomic<bool>&) {
            artist = a;
            title = t;
            return std::vector<std::uint8_t>{1, 2, 3};
        };
    }
};

// Passes an empty search function, so it suits only tests that do not run the loader of a
// station's song.
MergedNowPlaying merge(const PlayerView& player, const SystemMedia::Info& other = {}, bool onlineCovers = true,
                       double wallClock = 0) {
    return mergeNowPlaying(player, other, onlineCovers, wallClock, CoverSearch());
}

// States 1 and 3 count as playing, while 0, 2 and 4 do not. The state changes nothing else: texts,
// times and cover are expected to be the same in all five cases.
TEST(NowPlayingMerge, OwnFileShowsItsTextsTimesAndCoverOfThePath) {
    struct Case {
        int state;
        bool playing;
    };
    for (const Case& c : {Case{1, true}, Case{3, true}, Case{2, false}, Case{0, false}, Case{4, false}}) {
        SCOPED_TRACE(c.state);
        const MergedNowPlaying merged = merge(PlayerView{file("Song", "Artist", "/music/a.flac"), c.state, 12.5, 200});
        const TrackDisplay& display = merged.display;
        EXPECT_EQ(display.title, "Song");
        EXPECT_EQ(display.artist, "Artist");
        EXPECT_EQ(display.album, "Album");
        EXPECT_EQ(display.path, std::filesystem::path("/music/a.flac"));
        EXPECT_EQ(display.playing, c.playing);
        EXPECT_FALSE(display.radio);
        // Set only for a record that comes from another player, as the tests further down show.
        EXPECT_FALSE(display.known);
        EXPECT_DOUBLE_EQ(display.position, 12.5);
        EXPECT_DOUBLE_EQ(display.duration, 200);
        EXPECT_EQ(merged.coverKey, "file:/music/a.flac");
        // The loader is only checked for presence and not run, so the file need not exist.
        EXPECT_TRUE(merged.coverLoader);
    }
    // A file whose path is not known asks for no cover.
    EXPECT_TRUE(merge(PlayerView{file("Song", "Artist", ""), 1, 0, 0}).coverKey.empty());
}

// The own file is in state 2, not playing, while the other player is running, and the own file
// still wins. What counts is that the own player has something loaded, not who is making sound.
// The empty source confirms that the two records are not mixed.
TEST(NowPlayingMerge, OwnPlaybackTakesPrecedenceOverAnotherPlayer) {
    const SystemMedia::Info other = otherPlayer(true, 10, 0, 100);
    const MergedNowPlaying merged = merge(PlayerView{file("Mine", "Me", "/m.mp3"), 2, 1, 2}, other);
    EXPECT_EQ(merged.display.title, "Mine");
    EXPECT_TRUE(merged.display.source.empty());
    EXPECT_EQ(merge(PlayerView{station("A - B", "Radio"), 3, 0, 0}, other).display.title, "B");
}

// The separator is a hyphen with a space on both sides, so "A-B" stays whole and becomes the
// title. Only the first one splits, which keeps " - Live" in the title. A cover key needs both an
// artist and a title: " - Song" and "Artist - " each lack one and get none.
TEST(NowPlayingMerge, StationStreamTitleIsSplitAtTheFirstSeparator) {
    struct Case {
        std::string streamTitle;
        std::string artist;
        std::string title;
        std::string coverKey;  // with online covers on
    };
    const Case cases[] = {
        {"Artist - Song - Live", "Artist", "Song - Live", "radio:Artist\nSong - Live"},
        {" - Song", "", "Song", ""},
        {"News", "", "News", ""},
        {"Artist - ", "Artist", "", ""},
        {"A-B", "", "A-B", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streamTitle);
        // Declared before the merged record, so it is destroyed after the loader that points to
        // it.
        RecordingSearch recorder;
        const MergedNowPlaying merged =
            mergeNowPlaying(PlayerView{station(c.streamTitle, "Station FM"), 1, 0, 0}, {}, true, 0, recorder.search());
        const TrackDisplay& display = merged.display;
        EXPECT_TRUE(display.radio);
        EXPECT_TRUE(display.playing);
        EXPECT_EQ(display.album, "Station FM");
        EXPECT_EQ(display.artist, c.artist);
        EXPECT_EQ(display.title, c.title);
        EXPECT_DOUBLE_EQ(display.position, -1);  // the tracker sets it from the title's age
        EXPECT_DOUBLE_EQ(display.duration, 0);
        EXPECT_TRUE(display.path.empty());
        EXPECT_EQ(merged.coverKey, c.coverKey);
        // Key and loader go together: a loader exists exactly when there is a key.
        EXPECT_EQ(static_cast<bool>(merged.coverLoader), !c.coverKey.empty());
    }
}

TEST(NowPlayingMerge, RadioSongCoverIsSearchedOnlineOnlyWhenAllowed) {
    RecordingSearch recorder;
    const PlayerView view{station("Band - Hit", "Station"), 1, 0, 0};
    const MergedNowPlaying merged = mergeNowPlaying(view, {}, true, 0, recorder.search());
    ASSERT_TRUE(merged.coverLoader);
    const std::atomic<bool> cancel{false};
    // The search is reached through the loader and gets the two halves of the split stream title,
    // not the raw text or the station's name.
    EXPECT_EQ(merged.coverLoader(cancel), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(recorder.artist, "Band");
    EXPECT_EQ(recorder.title, "Hit");

    // The same view with online covers off gives neither key nor loader, so there is nothing that
    // could start a search.
    const MergedNowPlaying offline = mergeNowPlaying(view, {}, false, 0, recorder.search());
    EXPECT_TRUE(offline.coverKey.empty());
    EXPECT_FALSE(offline.coverLoader);
}

// While playing, the time since the stamp is added: 63 + (1010 - 1000) = 73. At clock 2000 the sum
// is 1063, which is cut to the length of 200, but a length of 0 means unknown and sets no limit. A
// clock of 990 would give -10 seconds, which count as zero. A negative position becomes -1 and
// does not run on; otherwise -5 would turn into 5 after ten seconds.
TEST(NowPlayingMerge, AnotherPlayersPositionRunsOnWhilePlayingAndStopsAtTheEnd) {
    struct Case {
        const char* name;
        bool playing;
        double position;
        double stamp;
        double duration;
        double wallClock;
        double expected;
    };
    const Case cases[] = {
        {"paused stays", false, 63, 1000, 200, 5000, 63},
        {"playing runs on", true, 63, 1000, 200, 1010, 73},
        {"playing is capped at the end", true, 63, 1000, 200, 2000, 200},
        {"unknown length is not capped", true, 63, 1000, 0, 2000, 1063},
        {"a clock behind the stamp does not go back", true, 63, 1000, 200, 990, 63},
        {"unknown position", true, -5, 1000, 200, 1010, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MergedNowPlaying merged =
            merge(PlayerView{}, otherPlayer(c.playing, c.position, c.stamp, c.duration), true, c.wallClock);
        const TrackDisplay& display = merged.display;
        EXPECT_DOUBLE_EQ(display.position, c.expected);
        EXPECT_DOUBLE_EQ(display.duration, c.duration);
        EXPECT_EQ(display.playing, c.playing);
        EXPECT_TRUE(display.known);
        EXPECT_FALSE(display.radio);
        EXPECT_EQ(display.source, "Spotify");
        EXPECT_EQ(display.title, "Other Song");
        EXPECT_EQ(display.artist, "Other Artist");
        EXPECT_EQ(display.album, "Other Album");
        EXPECT_TRUE(merged.coverKey.empty());  // no artwork
    }
}

// The key ends with the number of artwork bytes, here 4, so a picture of another size that arrives
// later for the same song gives a new key.
TEST(NowPlayingMerge, AnotherPlayersArtworkIsCopiedIntoItsLoader) {
    SystemMedia::Info other = otherPlayer(true, 0, 0, 0);
    other.artwork = {9, 8, 7, 6};
    const MergedNowPlaying merged = merge(PlayerView{}, other);
    EXPECT_EQ(merged.coverKey, "sys:Other Song\nOther Artist\n4");
    // The merge took the record by reference. Emptying it before the loader runs shows that the
    // loader does not read the caller's bytes.
    other.artwork.clear();  // the loader took its own copy
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(merged.coverLoader(cancel), (std::vector<std::uint8_t>{9, 8, 7, 6}));
}

// Without a title and an artist, another player counts as absent, even though it is playing and
// has an album, a source and artwork. The artwork byte matters here: without it the empty cover
// key would prove nothing.
TEST(NowPlayingMerge, NothingShownLeavesTheDefaultRecord) {
    SystemMedia::Info nameless = otherPlayer(true, 5, 0, 10);
    nameless.title.clear();
    nameless.artist.clear();
    nameless.artwork = {1};
    for (const SystemMedia::Info& other : {SystemMedia::Info{}, nameless}) {
        const MergedNowPlaying merged = merge(PlayerView{}, other);
        const TrackDisplay& display = merged.display;
        EXPECT_TRUE(display.title.empty() && display.artist.empty() && display.album.empty() && display.source.empty());
        EXPECT_FALSE(display.known || display.playing || display.radio);
        // A position of -1 stands for unknown, which keeps it apart from a track that is at its
        // start.
        EXPECT_DOUBLE_EQ(display.position, -1);
        EXPECT_DOUBLE_EQ(display.duration, 0);
        EXPECT_TRUE(merged.coverKey.empty());
    }
    // Only an artist is enough for another player.
    SystemMedia::Info artistOnly = nameless;
    // The title is still empty here, so the artist alone makes the record count.
    artistOnly.artist = "Solo";
    EXPECT_TRUE(merge(PlayerView{}, artistOnly).display.known);
}

}  // namespace
}  // namespace velm
