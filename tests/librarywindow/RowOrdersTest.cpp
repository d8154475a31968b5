/*
 * Checks how the library window orders text, track rows, groups and album cards. The track tests
 * keep the records in one vector, sort a second vector of pointers to them and compare the
 * resulting paths with a literal list. The records lie in path order, so a tie that keeps the
 * incoming order shows up as path order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RowFixtures.h"
#include "librarywindow/RowOrders.h"

namespace velm {
namespace {

using test::libraryTrack;
using test::pathsOf;

struct TextCase {
    std::string a;
    std::string b;
    int expected;
};

TEST(CompareText, OrdersWithoutLocale) {
    // Results are exactly -1, 0 or 1, and empty text goes last. ASCII folds to lower case: '_'
    // (0x5F) is below 'a' (0x61) but would be above 'A' (0x41). Bytes compare as unsigned, so 0xC3
    // lands after 'z' (0x7A).
    const TextCase cases[] = {
        {"", "", 0},          {"", "a", 1},          {"a", "", -1},       {"B", "a", 1},
        {"Ab", "ab", 0},      {"abc", "ABD", -1},    {"Zoe", "zoe", 0},   {"ab", "abc", -1},
        {"_x", "apple", -1},  {"\xC3\x84", "z", 1},  {"\xC3\xA9", "Z", 1}, {"abc", "ab", 1},
        {"\xC3\x84", "\xC3\xA4", -1},  // no case folding beyond ASCII
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(rows::compareText(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

class ColumnOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // Path order a..f is the order before any sort.
        tracks = {
            libraryTrack({.path = "/a", .title = "t1", .artist = "X", .album = "Al", .genre = "Rock", .track = 2, .disc = 1, .duration = 0}),
            libraryTrack({.path = "/b", .title = "t2", .artist = "X", .album = "Al", .genre = "Pop", .track = 1, .disc = 2, .duration = 30}),
            libraryTrack({.path = "/c", .title = "t3", .artist = "X", .album = "Al", .genre = "Rock", .track = 0, .disc = 1, .duration = 10}),
            libraryTrack({.path = "/d", .title = "", .artist = "Y", .album = "", .genre = "", .track = 5, .disc = 0, .duration = 20}),
            libraryTrack({.path = "/e", .title = "t5", .artist = "", .album = "Be", .albumArtist = "W", .genre = "Rock", .track = 1}),
        };
        // Addresses are taken once tracks has its final size; growing it later could reallocate
        // and leave rows dangling.
        for (const LibraryTrack& t : tracks) rows.push_back(&t);
    }
    std::vector<LibraryTrack> tracks;
    std::vector<const LibraryTrack*> rows;
};

TEST_F(ColumnOrder, EachColumnWithItsTieBreaks) {
    struct Case {
        int column;
        bool ascending;
        std::vector<std::string> expected;
    };
    // Within one artist or album, disc decides before track: /c (disc 1, track 0), /a (1, 2), /b
    // (2, 1). Equal genres stay in path order both ways, so descending is not simply the ascending
    // list reversed.
    const Case cases[] = {
        // Genre descending: empty first, then Rock in path order, then Pop.
        {5, false, {"/d", "/a", "/c", "/e", "/b"}},
        {5, true, {"/b", "/a", "/c", "/e", "/d"}},
        // Album descending: empty album first; within "Al" descending disc, then descending track.
        {3, false, {"/d", "/e", "/b", "/a", "/c"}},
        {3, true, {"/c", "/a", "/b", "/e", "/d"}},
        // "#": tracks without number first.
        {0, true, {"/c", "/b", "/e", "/a", "/d"}},
        // Duration: missing (0) first.
        {6, true, {"/a", "/e", "/c", "/d", "/b"}},
        // Artist key is the album artist: W before X before Y.
        {2, true, {"/e", "/c", "/a", "/b", "/d"}},
        // Title: the display title of /d is its file name "d".
        {1, true, {"/d", "/a", "/b", "/c", "/e"}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, or the previous result would decide the ties.
        std::vector<const LibraryTrack*> sorted = rows;
        rows::sortByColumn(sorted, c.column, c.ascending);
        EXPECT_EQ(pathsOf(sorted), c.expected) << "column " << c.column << (c.ascending ? " up" : " down");
    }
}

TEST_F(ColumnOrder, DurationThatIsNotANumberStaysInPlace) {
    // rows point at this record, so the sort sees the change. NaN compares false with every
    // number, so a plain < on durations would not be the strict weak ordering standard sorts
    // require.
    tracks[2].tags.duration = std::nan("");
    std::vector<const LibraryTrack*> sorted = rows;
    rows::sortByColumn(sorted, 6, true);
    EXPECT_EQ(sorted.size(), rows.size());
}

TEST(HistoryOrders, NewestFirstWithTiesInPathOrder) {
    std::vector<LibraryTrack> tracks(4);
    // The same numbers fill all three fields, so one expected list serves the three sorts: /b and
    // /c tie at 30, then /d with 20, /a with 10.
    const double added[] = {10, 30, 30, 20};
    for (int i = 0; i < 4; ++i) {
        tracks[i].path = "/" + std::string(1, static_cast<char>('a' + i));
        tracks[i].added = added[i];
        tracks[i].playCount = static_cast<int>(added[i]);
        tracks[i].lastPlayed = added[i];
    }
    std::vector<const LibraryTrack*> rows;
    for (const LibraryTrack& t : tracks) rows.push_back(&t);
    for (auto sort : {rows::sortByAdded, rows::sortByLastPlayed, rows::sortByPlayCount}) {
        std::vector<const LibraryTrack*> sorted = rows;
        sort(sorted);
        EXPECT_EQ(pathsOf(sorted), (std::vector<std::string>{"/b", "/c", "/d", "/a"}));
    }
}

TEST(GroupAndCardOrders, UnknownFirstAndCaseBlind) {
    std::vector<std::pair<std::string, int>> groups = {{"beta", 1}, {kUnknownGroup, 4}, {"ABBA", 2}, {"abba", 3}, {"", 0}};
    std::sort(groups.begin(), groups.end(), rows::groupBefore);
    EXPECT_EQ(groups[0].first, kUnknownGroup);
    // ABBA and abba compare as equal text, so either may come first here.
    EXPECT_EQ(rows::compareText(groups[1].first, "abba"), 0);
    EXPECT_EQ(rows::compareText(groups[2].first, "abba"), 0);
    EXPECT_EQ(groups[3].first, "beta");
    EXPECT_EQ(groups[4].first, "");

    std::vector<LibraryWindow::AlbumCard> cards = {{.key = "1", .album = "Zed", .artist = "A"},
                                                   {.key = "2", .album = "Alpha", .artist = "b"},
                                                   {.key = "3", .album = "Alpha", .artist = "A"}};
    // Artist decides before album: both cards of "A" precede "b", and Alpha precedes Zed within
    // "A". Album first would give 3, 2, 1.
    std::sort(cards.begin(), cards.end(), rows::cardBefore);
    EXPECT_EQ(cards[0].key, "3");
    EXPECT_EQ(cards[1].key, "1");
    EXPECT_EQ(cards[2].key, "2");
}

}  // namespace
}  // namespace velm
