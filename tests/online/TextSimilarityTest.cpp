/*
 * Checks the text comparison behind the lookups and the query built from a track. Normalizing
 * reduces a text to its bare words, the similarity compares two such forms, and the query takes
 * its artist and title from the tags or, where those are empty, from the file name. Each test runs
 * a table, and its failure messages name the inputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/LookupQuery.h"
#include "online/TextSimilarity.h"

namespace velm {
namespace {

struct NormalCase {
    const char* input;
    const char* expected;
};

TEST(TextSimilarityTest, Normalized) {
    // Rows cover separators, bracketed parts, guest credits and bytes outside ASCII. "a(b)c" gives
    // "ac": a removed bracket leaves no space behind.
    const std::vector<NormalCase> cases = {
        {"AC/DC", "ac dc"},
        {"ac-dc", "ac dc"},
        {"Song (Live) [2011 Remaster]", "song"},
        {"Artist feat. Guest", "artist"},
        {"Artist Feat Guest", "artist"},
        {"Artist ft. Guest", "artist"},
        {"Artist featuring Guest", "artist"},
        {"Song (feat. Guest)", "song"},
        {"Feat. Someone", "feat someone"},  // no space before the word: not a credit
        {"Title (Live", "title"},           // an unclosed bracket drops the rest
        {"Ti)tle", "title"},                // a lone closing bracket is dropped
        {"a(b)c", "ac"},
        {"  Hello,   World!  ", "hello world"},
        {"!!!", ""},
        {"B\xC3\x84R", "b\xC3\x84r"},  // bytes from 0x80 stay as they are
        {"Tab\tand\nline", "tab and line"},
        {"", ""},
    };
    for (const NormalCase& c : cases) EXPECT_EQ(detail::normalized(c.input), c.expected) << c.input;
}

struct SimilarityCase {
    const char* a;
    const char* b;
    float expected;
};

TEST(TextSimilarityTest, Similarity) {
    // Equal normal forms give 1 and a form contained in the other gives 0.8. Otherwise the score
    // is 0.75 times the shared share of distinct words: "a b c" and "c d" share 1 of 4, so 0.25 *
    // 0.75 = 0.1875. A text that normalizes to nothing gives 0.
    const std::vector<SimilarityCase> cases = {
        {"", "anything", 0.0F},
        {"!!!", "song", 0.0F},
        {"Hello", "hello!", 1.0F},
        {"Song (Live)", "song", 1.0F},
        {"Artist feat. Guest", "ARTIST", 1.0F},
        {"love", "glove", 0.8F},
        {"The Beatles", "beatles", 0.8F},
        {"a b c", "c d", 0.1875F},
        {"b a", "a b", 0.75F},
        {"a a b", "b c", 0.25F},  // duplicates count once: 1 shared of 3 distinct
        {"Bj\xC3\xB6rk", "bjork", 0.0F},
        {"one two", "three four", 0.0F},
    };
    for (const SimilarityCase& c : cases) {
        EXPECT_FLOAT_EQ(textSimilarity(c.a, c.b), c.expected) << c.a << " / " << c.b;
        // The result must not depend on which text comes first.
        EXPECT_FLOAT_EQ(textSimilarity(c.b, c.a), c.expected) << c.b << " / " << c.a;
        // Texts normalized beforehand must score the same as raw ones.
        EXPECT_FLOAT_EQ(textSimilarity(NormalizedText(c.a), NormalizedText(c.b)), c.expected) << c.a << " / " << c.b;
    }
}

struct QueryCase {
    const char* title;
    const char* artist;
    const char* file;
    const char* expectedArtist;
    const char* expectedTitle;
};

TEST(TextSimilarityTest, QueryFromTrack) {
    // A short leading number such as "03 - " is dropped as a track number, but four digits stay:
    // "1999" is a title and "1234" an artist. In the last rows each tag replaces its own part of
    // the file name, independently of the other.
    const std::vector<QueryCase> cases = {
        {"", "", "/music/03 - Artist - Title.mp3", "Artist", "Title"},
        {"", "", "/music/10_Band_-_Song.flac", "Band", "Song"},
        {"", "", "/music/01. Intro.ogg", "", "Intro"},
        {"", "", "/music/1999.mp3", "", "1999"},
        {"", "", "/music/2001 A Space Odyssey.mp3", "", "2001 A Space Odyssey"},
        {"", "", "/music/1234 - Song.mp3", "1234", "Song"},
        {"", "", "/music/AB.mp3", "", "AB"},
        {"", "", "/music/07 -.mp3", "", ""},
        {"", "", "/music/  Spaced Out  .mp3", "", "Spaced Out"},
        {"", "", "/music/Live.at.Home.mp3", "", "Live.at.Home"},  // only the last extension goes
        {"Song", "", "/music/Band - Other.mp3", "Band", "Song"},
        {"", "Tagged", "/music/Band - Other.mp3", "Tagged", "Other"},
        {"Song", "Tagged", "/music/Band - Other.mp3", "Tagged", "Song"},
    };
    for (const QueryCase& c : cases) {
        TrackTags tags;
        tags.title = c.title;
        tags.artist = c.artist;
        // Album and length have no counterpart in the file name, so they must reach the query
        // unchanged in each row.
        tags.album = "Album";
        tags.duration = 201.5;
        const LookupQuery query = queryFromTrack(tags, c.file);
        EXPECT_EQ(query.artist, c.expectedArtist) << c.file;
        EXPECT_EQ(query.title, c.expectedTitle) << c.file;
        EXPECT_EQ(query.album, "Album") << c.file;
        EXPECT_DOUBLE_EQ(query.duration, 201.5) << c.file;
    }
}

}  // namespace
}  // namespace velm
