/*
 * Checks how the library window turns a RowSource into the rows of each view, and how clicks then
 * select among them. The fixture fills the source with a small library, and buildRows reads it
 * together with the window's view, search and chosen group, album or playlist. It leaves its
 * results in the window: rows, groups, albums and the queue's length and position, which clickRow,
 * selectedFiles and queuePosition work from, so a build has to come first. The tests at the end
 * need no source: they fill the rows by hand or check text helpers and view names.
 */
#include <gtest/gtest.h>

#include <set>

#include "RowFixtures.h"
#include "librarywindow/LibraryWindow.h"

namespace velm {
namespace {

using test::libraryTrack;
using test::pathsOf;
using Paths = std::vector<std::string>;

// The five tracks cover the cases that grouping has to tell apart: an album by one artist, a
// compilation whose album artist differs from its track artists, and a file without tags.
class RowBuilding : public ::testing::Test {
protected:
    void SetUp() override {
        source.tracks = test::snapshotOf({
            libraryTrack({.path = "/m/a1.mp3", .title = "One", .artist = "Abba", .album = "Gold", .genre = "Pop", .track = 1, .disc = 1, .duration = 100}),
            libraryTrack({.path = "/m/a2.mp3", .title = "Two", .artist = "Abba", .album = "Gold", .genre = "Pop", .track = 2, .disc = 1, .duration = 200}),
            libraryTrack({.path = "/m/c1.mp3", .title = "Guest", .artist = "Abba", .album = "Hits", .albumArtist = "Various", .genre = "Pop", .track = 1}),
            libraryTrack({.path = "/m/c2.mp3", .title = "Other", .artist = "Queen", .album = "Hits", .albumArtist = "Various", .genre = "Rock", .track = 2}),
            libraryTrack({.path = "/m/x.mp3", .title = "", .artist = "", .album = "", .genre = "", .year = "", .cover = false}),
        });
        // The source holds a pointer to the fixture's queue, so a test that assigns to queue
        // changes what the next build sees without setting the source again.
        source.queue = &queue;
    }

    // Clearing the signature forces a rebuild even if the inputs equal those of the last build.
    // Search and selections stay in the window between calls, so a test has to reset them itself.
    Paths build(int view) {
        window.view = view;
        window.rowSignature.clear();
        window.buildRows(source);
        return pathsOf(window.rows);
    }

    LibraryWindow window;
    LibraryWindow::RowSource source;
    std::vector<Track> queue;
};

TEST_F(RowBuilding, ViewsHoldTheirTracks) {
    EXPECT_EQ(build(LibraryWindow::All).size(), 5u);
    window.selectedGroup = "Abba";  // the artist's compilation track is listed too
    EXPECT_EQ(build(LibraryWindow::Artists), (Paths{"/m/a1.mp3", "/m/a2.mp3", "/m/c1.mp3"}));
    window.selectedGroup.clear();
    EXPECT_EQ(build(LibraryWindow::Artists).size(), 5u);  // no artist chosen: every track
    // Groups count by album artist, falling back to the track artist. Abba therefore has 2 and
    // Various 2, although choosing Abba above lists three tracks, because that choice also matches
    // the track artist.
    EXPECT_EQ(window.groups, (std::vector<std::pair<std::string, int>>{{kUnknownGroup, 1}, {"Abba", 2}, {"Various", 2}}));
    EXPECT_TRUE(build(LibraryWindow::Genres).empty());   // no genre chosen: nothing
    window.selectedGroup = "Rock";
    EXPECT_EQ(build(LibraryWindow::Genres), (Paths{"/m/c2.mp3"}));
    window.selectedGroup.clear();
    EXPECT_EQ(build(LibraryWindow::Incomplete), (Paths{"/m/x.mp3"}));
}

TEST_F(RowBuilding, AlbumCardsAndAnOpenAlbum) {
    // With no album chosen the view has cards instead of rows: rows stay empty and albums is
    // filled. A card's key is the album artist, or else the artist, then a newline and the album;
    // the same key in selectedAlbum opens it.
    EXPECT_TRUE(build(LibraryWindow::Albums).empty());
    ASSERT_EQ(window.albums.size(), 3u);
    EXPECT_EQ(window.albums[0].key, "Abba\nGold");
    EXPECT_EQ(window.albums[0].trackCount, 2);
    EXPECT_EQ(window.albums[1].key, "Various\nHits");
    EXPECT_EQ(window.albums[2].key, "\n");  // no artist and no album: empty texts sort last
    window.selectedAlbum = "Various\nHits";
    EXPECT_EQ(build(LibraryWindow::Albums), (Paths{"/m/c1.mp3", "/m/c2.mp3"}));
}

TEST_F(RowBuilding, SearchIsOnePieceInAnyAsciiCase) {
    const struct {
        std::string search;
        Paths expected;
    } cases[] = {
        {"guest", {"/m/c1.mp3"}},
        {"various", {"/m/c1.mp3", "/m/c2.mp3"}},
        {"x.mp3", {"/m/x.mp3"}},      // the file name is searched
        {"/m/", {}},                  // the folder part is not
        {"one\ntwo", {}},             // tracks are searched one at a time
        {"gold\nabba", {}},           // album then album artist: Abba is the artist, not album artist
    };
    for (const auto& c : cases) {
        window.search = c.search;
        window.sortColumn = 1;
        EXPECT_EQ(build(LibraryWindow::All), c.expected) << c.search;
    }
}

TEST_F(RowBuilding, KaraokeNarrowsTheGroupsAndTheSearchDoesNot) {
    source.hasKaraoke = [](const std::filesystem::path& path) { return path == "/m/c2.mp3" || path == "/m/a1.mp3"; };
    window.search = "queen";
    EXPECT_EQ(build(LibraryWindow::Artists), (Paths{"/m/c2.mp3"}));
    // The counts cover only the two karaoke tracks, a1 and c2. Abba keeps its entry although the
    // search for queen leaves none of its tracks in the rows.
    EXPECT_EQ(window.groups, (std::vector<std::pair<std::string, int>>{{"Abba", 1}, {"Various", 1}}));
}

TEST_F(RowBuilding, QueueWithADuplicateAndAFileOutsideTheLibrary) {
    queue = {Track{.path = "/m/a2.mp3"}, Track{.path = "/else/y.mp3", .title = "Queued", .artist = "Q"},
             Track{.path = "/m/a2.mp3"}};
    source.queueCurrent = 2;
    source.hasKaraoke = [](const std::filesystem::path&) { return false; };  // never filters the queue
    EXPECT_EQ(build(LibraryWindow::Queue), (Paths{"/m/a2.mp3", "/else/y.mp3", "/m/a2.mp3"}));
    // The library has no track for this path, so the row takes its tags from the queue entry
    // itself.
    EXPECT_EQ(window.rows[1]->tags.title, "Queued");
    EXPECT_EQ(window.rows[1]->tags.artist, "Q");
    EXPECT_EQ(window.queueLength, 3u);
    EXPECT_EQ(window.queueCurrent, 2u);
    // One click selects both rows of the same file.
    window.clickRow(0, false, false);
    // The selection is kept by path, so the click on row 0 also covers row 2, and both rows are
    // returned.
    EXPECT_EQ(window.selectedFiles().size(), 2u);

    // Under a search the rows keep their queue positions.
    window.search = "two";
    build(LibraryWindow::Queue);
    ASSERT_EQ(window.rows.size(), 2u);
    EXPECT_EQ(window.queuePosition(0), 0u);
    // The search drops /else/y.mp3 from position 1, so row 1 stands for queue position 2. A row
    // index cannot be used as a queue position here.
    EXPECT_EQ(window.queuePosition(1), 2u);
}

TEST_F(RowBuilding, PlaylistEntryOutsideTheLibraryKeepsOnlyItsPath) {
    window.selectedPlaylist = "Mix";
    source.playlist = {"/m/c2.mp3", "/gone.flac"};
    EXPECT_EQ(build(LibraryWindow::Playlist), (Paths{"/m/c2.mp3", "/gone.flac"}));
    // Unlike a queue entry, a playlist entry is just a path, so a file outside the library has
    // default tags and a play count of 0.
    EXPECT_EQ(window.rows[1]->tags, TrackTags{});
    EXPECT_EQ(window.rows[1]->playCount, 0);
}

TEST_F(RowBuilding, HistoryViewsKeepFiveHundred) {
    std::vector<LibraryTrack> many;
    for (int i = 0; i < 1200; ++i) {
        // Starting at 10000 gives all paths five digits, so path order equals number order.
        LibraryTrack t;
        t.path = "/h/" + std::to_string(10000 + i);
        t.added = i % 700;  // ties among the newest
        // Played tracks number 600, more than the limit, so both play-history views are really cut
        // to 500.
        t.playCount = i < 600 ? 1 + i % 3 : 0;
        t.lastPlayed = i < 600 ? i : 0;
        many.push_back(t);
    }
    source.tracks = test::snapshotOf(many);
    EXPECT_EQ(build(LibraryWindow::MostPlayed).size(), 500u);
    EXPECT_EQ(build(LibraryWindow::RecentlyPlayed).size(), 500u);
    const Paths added = build(LibraryWindow::RecentlyAdded);
    ASSERT_EQ(added.size(), 500u);
    EXPECT_EQ(added[0], "/h/10699");   // added 699
    EXPECT_EQ(added[1], "/h/10698");
    // Tracks added at the same instant stay in path order: 10000+i and 10000+i+700 share a time.
    const auto first = std::find(added.begin(), added.end(), "/h/10499");
    ASSERT_NE(first, added.end());
    // Times 699 down to 500 belong to one track each and fill rows 0 to 199. From 499 down each
    // time has two tracks, so 10499 is row 200 and 11199 follows it.
    EXPECT_EQ(*(first + 1), "/h/11199");
}

TEST_F(RowBuilding, RebuildsOnlyWhenTheInputsChange) {
    // buildRows is called directly because build() clears the signature and would hide whether a
    // rebuild was needed. The result is true when the rows were built again.
    window.view = LibraryWindow::Queue;
    queue = {Track{.path = "/m/a1.mp3"}, Track{.path = "/m/a2.mp3"}};
    EXPECT_TRUE(window.buildRows(source));
    EXPECT_FALSE(window.buildRows(source));
    std::swap(queue[0], queue[1]);  // same length, other order
    EXPECT_TRUE(window.buildRows(source));
    source.libraryGeneration = 7;
    EXPECT_TRUE(window.buildRows(source));
    window.rowsDirty = true;
    EXPECT_TRUE(window.buildRows(source));
    // The forced build also resets rowsDirty, so the next call with unchanged inputs has nothing
    // to do.
    EXPECT_FALSE(window.buildRows(source));
}

TEST_F(RowBuilding, NamesThatDisplayAlikeStayApart) {
    // The same name in Latin-1 and UTF-8: shown alike, selected apart.
    source.tracks = test::snapshotOf({libraryTrack({.path = "/m/K\xE4se.mp3"}), libraryTrack({.path = "/m/K\xC3\xA4se.mp3"})});
    build(LibraryWindow::All);
    ASSERT_EQ(window.rows.size(), 2u);
    window.clickRow(0, false, false);
    EXPECT_EQ(window.selectedFiles().size(), 1u);
}

// One click on a list of ten rows. The sets hold row indices, which the test translates to and
// from the paths in the window's selection; an anchor of -1 means there is none.
struct ClickCase {
    const char* name;
    int anchor;
    std::set<int> before;
    int row;
    bool shift;
    bool ctrl;
    std::set<int> after;
    int anchorAfter;
};

TEST(RowSelection, ClicksWithModifiers) {
    // A shift click with an anchor leaves the anchor in place, so further ranges start from the
    // same row. Other clicks move it to the clicked row, even when ctrl has just deselected that
    // row.
    const ClickCase cases[] = {
        {"plain", 2, {1, 2}, 5, false, false, {5}, 5},
        {"shift range", 7, {7}, 3, true, false, {3, 4, 5, 6, 7}, 7},
        {"ctrl adds", 2, {2}, 4, false, true, {2, 4}, 4},
        {"ctrl removes", 2, {2, 4}, 4, false, true, {2}, 4},
        {"ctrl shift adds the range", 1, {0}, 3, true, true, {0, 1, 2, 3}, 1},
        {"shift without anchor is plain", -1, {0}, 3, true, false, {3}, 3},
        {"ctrl shift without anchor toggles", -1, {0}, 3, true, true, {0, 3}, 3},
        {"anchor past the rows is cut", 40, {}, 8, true, false, {8, 9}, 40},
    };
    for (const ClickCase& c : cases) {
        // The vector gets its full size before any address is taken, since window.rows holds
        // pointers into it and growing it could leave them dangling.
        std::vector<LibraryTrack> tracks(10);
        for (int i = 0; i < 10; ++i) tracks[i].path = "/r/" + std::to_string(i);
        LibraryWindow window;
        for (const LibraryTrack& t : tracks) window.rows.push_back(&t);
        window.anchorRow = c.anchor;
        for (int i : c.before) window.selection.insert(tracks[i].path.native());
        window.clickRow(c.row, c.shift, c.ctrl);
        std::set<int> after;
        for (int i = 0; i < 10; ++i) {
            if (window.selection.contains(tracks[i].path.native())) after.insert(i);
        }
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_EQ(window.anchorRow, c.anchorAfter) << c.name;
    }
}

TEST(LibraryWindowText, DurationsAndBuffers) {
    EXPECT_EQ(clockText(3599), "59:59");
    EXPECT_EQ(clockText(3600), "1:00:00");
    EXPECT_EQ(clockText(0), "0:00");
    // Five bytes hold four bytes of text and the terminating zero, so abcdefg is cut to abcd.
    char buffer[5];
    copyTextCut(buffer, sizeof buffer, "ab\xC3\xA4\xC3\xA4");  // 'ä' would be cut in half
    EXPECT_STREQ(buffer, "ab\xC3\xA4");
    copyTextCut(buffer, sizeof buffer, "abcdefg");
    EXPECT_STREQ(buffer, "abcd");
}

TEST(LibraryWindowViews, OpenViewNames) {
    // Two names may open the same view, as radio and stations do. Names are matched with case, so
    // Queue is unknown, and an unknown name gives view 0.
    const std::pair<const char*, int> cases[] = {
        {"artists", 1}, {"albums", 2}, {"genres", 3}, {"incomplete", 7}, {"queue", 8},
        {"radio", 11},  {"stations", 11}, {"radiosearch", 13}, {"full", 0}, {"Queue", 0},
    };
    for (const auto& [name, view] : cases) {
        LibraryWindow window;
        // A non-empty signature shows that openView clears it, which makes the next buildRows
        // build the rows for the new view.
        window.rowSignature = "x";
        window.search = "kept";
        window.openView(name);
        EXPECT_TRUE(window.open);
        EXPECT_EQ(window.view, view) << name;
        EXPECT_TRUE(window.rowSignature.empty());
        EXPECT_EQ(window.search, "kept");
    }
}

}  // namespace
}  // namespace velm
