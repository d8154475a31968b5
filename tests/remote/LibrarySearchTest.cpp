/*
 * Checks folding, search ranking and the artist and album lists against small track vectors built
 * in memory. Searches return indices into the vector passed in, best match first, so titles()
 * turns them into readable names without changing their order. The other tests rest on folding:
 * queries, artist names and album names match in folded form, which is why "cafe ole" finds "Café
 * Olé".
 */
#include <gtest/gtest.h>

#include "remote/LibrarySearch.h"
#include "remote/RemoteFixture.h"

namespace velm::remote {
namespace {

using test::makeTrack;

TEST(LibrarySearchTest, FoldingNormalisesCaseAccentsAndPunctuation) {
    // The flag writes umlauts as two letters (ö as oe) instead of dropping the dots. Apostrophes
    // vanish and join their neighbours, other marks become a gap that is dropped at the ends, and
    // & becomes a word. The byte e9 is not valid UTF-8 here and is taken as Latin-1 é. Cyrillic
    // and Greek pass through with their case. The dash literal is split before b because the hex
    // escape would otherwise take it as a further digit.
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"Schöne Grüße", false, "schone grusse"},
        {"Schöne Grüße", true, "schoene gruesse"},
        {"AB/CD", false, "ab cd"},
        {"Rock'n'Roll", false, "rocknroll"},
        {"Rock\xe2\x80\x99n\xe2\x80\x98Roll", false, "rocknroll"},
        {"Salt & Pepper", false, "salt and pepper"},
        {"Salt&Pepper", false, "salt and pepper"},
        {"&Co", false, "and co"},
        {"Café Olé", false, "cafe ole"},
        {"CAFE OLE", false, "cafe ole"},
        {"  Hallo, Welt!  ", false, "hallo welt"},
        {"Caf\xe9", false, "cafe"},
        {"Œuvre Æon Straße", false, "oeuvre aeon strasse"},
        {"Łódź", false, "lodz"},
        {"2×3", false, "2 3"},
        {"Привет Ωmega", false, "Привет Ωmega"},
        {"a\xe2\x80\x94" "b", false, "a b"},
        {"!?", false, ""},
    };
    for (const auto& [text, expand, folded] : cases) EXPECT_EQ(foldForSearch(text, expand), folded) << text;
}

std::vector<std::string> titles(const std::vector<LibraryTrack>& tracks, const std::vector<std::size_t>& indices) {
    std::vector<std::string> out;
    for (const std::size_t i : indices) out.push_back(tracks[i].displayTitle());
    return out;
}

TEST(LibrarySearchTest, SearchScoresRankTitleArtistAndBonuses) {
    const std::vector<LibraryTrack> tracks = {
        makeTrack("/1.mp3", "Sommerregen", "Nordlicht"),
        makeTrack("/2.mp3", "Nordlicht im Winter", "Nordlicht"),
        makeTrack("/3.mp3", "Nordlicht", "Andere"),
        makeTrack("/4.mp3", "Episode", "X"),
    };
    // An exact title beats one that merely begins with the word, even though track 2 matches in
    // the artist as well; a match in the artist alone comes last.
    EXPECT_EQ(titles(tracks, searchTracks(tracks, "nordlicht", 60, {})),
              (std::vector<std::string>{"Nordlicht", "Nordlicht im Winter", "Sommerregen"}));
    EXPECT_EQ(titles(tracks, searchTracks(tracks, "NORDLICHT winter", 60, {})), std::vector<std::string>{"Nordlicht im Winter"});
    EXPECT_EQ(titles(tracks, searchTracks(tracks, "ode", 60, {})), std::vector<std::string>{"Episode"});
    EXPECT_TRUE(searchTracks(tracks, "!!!", 60, {}).empty());
    EXPECT_TRUE(searchTracks(tracks, "nordlicht", 0, {}).empty());
    EXPECT_EQ(searchTracks(tracks, "nordlicht", 1, {}).size(), 1u);
    const TrackFilter onlySecond = [](const LibraryTrack& t) { return t.path == "/2.mp3"; };
    EXPECT_EQ(titles(tracks, searchTracks(tracks, "nordlicht", 60, onlySecond)), std::vector<std::string>{"Nordlicht im Winter"});
}

TEST(LibrarySearchTest, EqualScoresFollowArtistAlbumDiscTrackAndTitle) {
    std::vector<LibraryTrack> tracks = {
        makeTrack("/1.mp3", "Nord", "Gamma", "X"), makeTrack("/2.mp3", "Nord", "Alpha", "Y"),
        makeTrack("/3.mp3", "Nord", "Alpha", "X"), makeTrack("/4.mp3", "Nord", "Beta", "X"),
        makeTrack("/5.mp3", "Nordsee", "Alpha", "A"),
    };
    tracks[1].tags.track = 2;
    tracks[2].tags.albumArtist = "Alpha";
    const std::vector<std::size_t> all = searchTracks(tracks, "nord", 60, {});
    // Index 4 is last because its longer title scores lower, although its artist and album would
    // sort first. The four equal scores follow the artist, and the two by Alpha the album: X
    // (index 2) before Y (index 1), then Beta and Gamma.
    EXPECT_EQ(all, (std::vector<std::size_t>{2, 1, 3, 0, 4}));
    EXPECT_EQ(searchTracks(tracks, "nord", 2, {}), (std::vector<std::size_t>{2, 1}));
}

TEST(LibrarySearchTest, UmlautsAndGapsReachTheirWeights) {
    const std::vector<LibraryTrack> tracks = {
        makeTrack("/a.mp3", "Schöne Grüße", "Z"),
        makeTrack("/b.mp3", "AB/CD", "Q"),
        makeTrack("/c.mp3", "Ode an die Freude", "Q"),
        makeTrack("/d.mp3", "Titel", "AB/CD"),
        makeTrack("/e.mp3", "Привет", "Q"),
    };
    for (const char* query : {"grüße", "grusse", "gruesse"})
        EXPECT_EQ(titles(tracks, searchTracks(tracks, query, 60, {})), std::vector<std::string>{"Schöne Grüße"}) << query;
    // "abcd" only across the gap: 10 in a title beats 8 in an artist.
    EXPECT_EQ(titles(tracks, searchTracks(tracks, "abcd", 60, {})), (std::vector<std::string>{"AB/CD", "Titel"}));
    EXPECT_TRUE(searchTracks(tracks, "ПРИВЕТ", 60, {}).empty());
    EXPECT_EQ(searchTracks(tracks, "Привет", 60, {}).size(), 1u);
}

TEST(LibrarySearchTest, ArtistAndAlbumListsCountGroupAndOrder) {
    std::vector<LibraryTrack> tracks = {
        makeTrack("/1.mp3", "Eins", "Café Olé", "Zweitling"),
        makeTrack("/2.mp3", "Zwei", "CAFE OLE", "Erstling", true),
        makeTrack("/3.mp3", "Drei", "", "Ohne"),
        makeTrack("/4.mp3", "Vier", "Band", "Erstling"),
        makeTrack("/5.mp3", "Fünf", "Café Olé", ""),
    };
    tracks[0].tags.year = "2001";
    tracks[1].tags.track = 2;
    tracks[0].tags.track = 1;
    const auto artists = topArtists(tracks, 60, {});
    // The two spellings fold to one artist with 3 tracks, and the track with an empty artist is
    // left out.
    ASSERT_EQ(artists.size(), 2u);
    EXPECT_EQ(artists[0].name, "Band");
    EXPECT_EQ(artists[1].name, "Café Olé");
    EXPECT_EQ(artists[1].count, 3);
    EXPECT_EQ(artists[1].cover, 1u);
    // The cover is a track index, so the largest size_t stands for none.
    EXPECT_EQ(artists[0].cover, static_cast<std::size_t>(-1));
    // The limit keeps the artist with the highest count, 3 tracks against 1, whereas the full list
    // above is in name order with Band first.
    EXPECT_EQ(topArtists(tracks, 1, {})[0].name, "Café Olé");

    const auto albums = topAlbums(tracks, 40, {}, "");
    ASSERT_EQ(albums.size(), 4u);  // two "Erstling" of different artists stay apart
    const auto own = topAlbums(tracks, 100, {}, "cafe ole");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].name, "Zweitling");  // with a year before without
    EXPECT_EQ(own[0].year, "2001");
    EXPECT_EQ(own[1].name, "Erstling");

    // Album order comes before the track number: the empty album first, then Erstling, then
    // Zweitling, though Eins has track 1.
    EXPECT_EQ(titles(tracks, artistTracks(tracks, "Cafe Ole", 200, {})), (std::vector<std::string>{"Fünf", "Zwei", "Eins"}));
    EXPECT_EQ(titles(tracks, albumTracks(tracks, "erstling", "", 200, {})), (std::vector<std::string>{"Vier", "Zwei"}));
    EXPECT_EQ(titles(tracks, albumTracks(tracks, "erstling", "band", 200, {})), std::vector<std::string>{"Vier"});
    // An empty name does not select the track whose artist is empty.
    EXPECT_TRUE(artistTracks(tracks, "", 200, {}).empty());
    EXPECT_TRUE(albumTracks(tracks, "", "band", 200, {}).empty());
    EXPECT_TRUE(topAlbums(tracks, 0, {}, "").empty());
}

}  // namespace
}  // namespace velm::remote
