/*
 * Checks the way from LRC text to a Lyrics value and back, and how far a line is filled during
 * playback. parseStamp is tried alone first; parseLrc then gets whole texts, whose lines are
 * compared through texts() and times(). toLrc is checked against exact output and by feeding its
 * result to parseLrc again. The progress tests build their Lyrics by hand and expect a fraction
 * from 0 to 1. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "online/Lyrics.h"

namespace velm {
namespace {

// Without a value in seconds, parseStamp is expected to refuse the text.
struct StampCase {
    const char* text;
    std::optional<double> seconds;
};

TEST(LyricsStamp, ReadsMinutesAndSecondsAndRefusesTheRest) {
    // Seconds must stay below 60, so "00:60.00" is refused. A second colon can stand for the
    // decimal point: "01:02:50" is 60 + 2.5 = 62.5. Minutes are read from their leading digits, so
    // "2x:01" gives 2 x 60 + 1 = 121, while "x1:05" has none and fails. "-0:05" still gives 5, but
    // "-1:00" is refused.
    const std::vector<StampCase> cases = {
        {"01:02.50", 62.5},  {"01:02:50", 62.5}, {"1:2.5", 62.5},     {"00:59.99", 59.99},
        {"100:00.00", 6000}, {"0:0", 0},         {"2x:01", 121},      {"-0:05", 5},
        {"00:60.00", {}},    {"-1:00", {}},      {"ar:Someone", {}},  {"offset:500", {}},
        {"", {}},            {":12.00", {}},     {"12", {}},          {"01:02,50", {}},
        {"00:inf", {}},      {"00:nan", {}},     {"00: 5", {}},       {"00:5 ", {}},
        {"x1:05", {}},       {"-:05", {}},       {"00:-1", {}},       {"99999999999:00", {}},
    };
    for (const StampCase& c : cases) {
        const std::optional<double> seconds = parseStamp(c.text);
        // Presence is compared first and fatally, because the expected value is dereferenced below
        // whenever parseStamp returned one.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.text;
        }
    }
}

std::vector<std::string> texts(const Lyrics& lyrics) {
    std::vector<std::string> out;
    for (const LyricLine& line : lyrics.lines) out.push_back(line.text);
    return out;
}

std::vector<double> times(const Lyrics& lyrics) {
    std::vector<double> out;
    for (const LyricLine& line : lyrics.lines) out.push_back(line.time);
    return out;
}

TEST(LyricsParse, SortsTimedLinesAndDropsMetadata) {
    const Lyrics lyrics = parseLrc("[ar:Someone]\n[00:12.00]Hello\r\n[00:05.00]First\n");
    EXPECT_TRUE(lyrics.synced);
    EXPECT_FALSE(lyrics.instrumental);
    EXPECT_EQ(texts(lyrics), (std::vector<std::string>{"First", "Hello"}));
    EXPECT_EQ(times(lyrics), (std::vector<double>{5, 12}));
}

TEST(LyricsParse, OffsetShiftsAndClampsAndPlainLinesAreIgnoredBesideTimedOnes) {
    // A positive offset, in milliseconds, makes lines earlier: A moves from 1.0 to 0.5, and B from
    // 0.2 to -0.3, which is clamped to 0. The order therefore becomes B, A.
    const Lyrics lyrics = parseLrc("[offset:+500]\nplain text\n[00:01.00]A\n[00:00.20]B\n");
    EXPECT_EQ(texts(lyrics), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(times(lyrics), (std::vector<double>{0, 0.5}));
    // The last offset wins and offsets are not added up: 1.0 + 1.5 = 2.5, where the sum of -750
    // would give 1.75.
    const Lyrics later = parseLrc("[offset: -250 ]\n[offset:1000]\n[offset:-1500]\n[00:01.00]A");
    EXPECT_EQ(times(later), (std::vector<double>{2.5}));
}

TEST(LyricsParse, RepeatedStampsPausesAndStableOrder) {
    // Two stamps before one text make two lines. At second 1 the tie keeps the order of the
    // source, so sorting has to be stable. The stamp without text stays as an empty line, a pause,
    // and the unclosed stamp at the end adds nothing.
    const Lyrics lyrics = parseLrc("[00:03.00][00:01.00]Chorus\n[00:02.00]\n[00:01.00]Second at one\n[00:04.00");
    EXPECT_EQ(texts(lyrics), (std::vector<std::string>{"Chorus", "Second at one", "", "Chorus"}));
    EXPECT_EQ(times(lyrics), (std::vector<double>{1, 1, 2, 3}));
}

TEST(LyricsParse, WordStamps) {
    // The stamp at 11.00 has no text after it and makes no third word. The line's text loses its
    // trailing space, but the word "lo " keeps it.
    const Lyrics lyrics = parseLrc("[00:10.00]<00:10.00>Hel<00:10.50>lo <00:11.00>\n"
                                   "[00:12.00]Oh <00:12.50>my <00:13.00>I <3 you\n");
    ASSERT_EQ(lyrics.lines.size(), 2u);
    const LyricLine& hello = lyrics.lines[0];
    EXPECT_EQ(hello.text, "Hello");
    ASSERT_EQ(hello.words.size(), 2u);
    EXPECT_EQ(hello.words[0].text, "Hel");
    EXPECT_DOUBLE_EQ(hello.words[0].time, 10.0);
    EXPECT_EQ(hello.words[1].text, "lo ");
    EXPECT_DOUBLE_EQ(hello.words[1].time, 10.5);
    // Text before the first word stamp belongs to the line only; a "<" that opens no stamp stays.
    const LyricLine& love = lyrics.lines[1];
    EXPECT_EQ(love.text, "Oh my I <3 you");
    ASSERT_EQ(love.words.size(), 2u);
    EXPECT_EQ(love.words[0].text, "my ");
    EXPECT_EQ(love.words[1].text, "I <3 you");
}

TEST(LyricsParse, PlainTextKeepsOneBlankBetweenLines) {
    // Blank lines at both ends go and the two between A and B shrink to one. Untimed lines carry
    // the time -1.
    const Lyrics lyrics = parseLrc("\n\nA\n\n\nB\n\n\n");
    EXPECT_FALSE(lyrics.synced);
    EXPECT_EQ(texts(lyrics), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_EQ(times(lyrics), (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(texts(parseLrc("[ti:Title]\n  one  \n[unclosed tag\n")), (std::vector<std::string>{"one", "[unclosed tag"}));
}

TEST(LyricsParse, InstrumentalTagAlone) {
    const Lyrics lyrics = parseLrc("[instrumental]\n");
    EXPECT_TRUE(lyrics.instrumental);
    EXPECT_TRUE(lyrics.lines.empty());
    EXPECT_FALSE(lyrics.synced);
}

TEST(LyricsParse, Latin1BecomesUtf8AndUtf8StaysAsItIs) {
    // Bytes that are not valid UTF-8 are taken as Latin-1, so FC becomes C3 BC. The literal is
    // split before the "e" because a hex escape would otherwise swallow that letter as another
    // digit.
    EXPECT_EQ(parseLrc("[00:01.00]Gr\xFC\xDF""e").lines.at(0).text, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(parseLrc("[00:01.00]Gr\xC3\xBC\xC3\x9F" "e").lines.at(0).text, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(parseLrc("Caf\xE9").lines.at(0).text, "Caf\xC3\xA9");
}

TEST(LyricsWrite, StampsInHundredths) {
    Lyrics lyrics;
    lyrics.synced = true;
    // Times are rounded to hundredths: 75.456 is 1 minute and 15.46 seconds. Minutes may grow
    // beyond two digits, as 6000 / 60 = 100 shows.
    lyrics.lines = {{75.456, "Seventy-five", {}}, {6000, "Long", {}}, {1.004, "Words", {{1.004, "Wo"}, {1.5, "rds"}}}};
    EXPECT_EQ(toLrc(lyrics), "[01:15.46]Seventy-five\n[100:00.00]Long\n[00:01.00]<00:01.00>Wo<00:01.50>rds\n");
    // The flag outranks the lines, which are still filled here but not written.
    lyrics.instrumental = true;
    EXPECT_EQ(toLrc(lyrics), "[instrumental]\n");
}

// What is written is read back as the same lines, also texts that look like tags or stamps.
TEST(LyricsWrite, RoundTrip) {
    // The times are whole hundredths on purpose: a time such as 1.004 would be written as 1.00 and
    // could not come back equal.
    const std::vector<Lyrics> cases = {
        {{{-1, "[Chorus]", {}}, {-1, "", {}}, {-1, "[1:30] where it turns", {}}, {-1, "end", {}}}, false, false},
        {{{0.5, "[Chorus]", {}}, {1.25, "", {}}, {2, "[00:03.00] not a stamp", {}}, {2, "same time", {}}},
         true, false},
        {{{10, "Hello", {{10, "Hel"}, {10.5, "lo"}}}, {11, "[x] y", {{11, "[x] "}, {11.5, "y"}}}}, true, false},
        {{{-1, "Gr\xC3\xBC\xC3\x9F" "e <3", {}}}, false, false},
        // Text before the first word stamp belongs to the line and is written before it.
        {{{1, "Oh my love", {{1.5, "my "}, {2, "love"}}}, {3, "[x] y", {{3.5, " y"}}}, {4, "so", {{4, " so"}}}}, true, false},
    };
    for (const Lyrics& original : cases) {
        const std::string text = toLrc(original);
        const Lyrics back = parseLrc(text);
        EXPECT_EQ(back.synced, original.synced) << text;
        // The sizes are checked fatally because the loops index both sides.
        ASSERT_EQ(back.lines.size(), original.lines.size()) << text;
        for (std::size_t i = 0; i < back.lines.size(); ++i) {
            EXPECT_EQ(back.lines[i].text, original.lines[i].text) << text;
            EXPECT_DOUBLE_EQ(back.lines[i].time, original.lines[i].time) << text;
            ASSERT_EQ(back.lines[i].words.size(), original.lines[i].words.size()) << text;
            for (std::size_t w = 0; w < back.lines[i].words.size(); ++w) {
                EXPECT_EQ(back.lines[i].words[w].text, original.lines[i].words[w].text) << text;
                EXPECT_DOUBLE_EQ(back.lines[i].words[w].time, original.lines[i].words[w].time) << text;
            }
        }
    }
}

struct ProgressCase {
    int line;
    double time;
    float expected;
};

TEST(LyricsProgress, LinesWithoutWordsUseAnEstimatedDuration) {
    Lyrics lyrics;
    lyrics.synced = true;
    lyrics.lines = {{10, "0123456789", {}}, {15, "x", {}}, {15.2, "", {}}};
    // The first line has a gap of 5, so e = 1.7 x 0.8 = 1.36, and one second into it gives 1 /
    // 1.36. Times outside the estimate clamp to 0 or 1, and the line numbers -1 and 3, outside the
    // list, give 0.
    const std::vector<ProgressCase> cases = {
        {0, 11.0, 1.0f / 1.36f},  // e = min(0.8 + 0.9, 5) x 0.8
        {0, 9.0, 0},   {0, 20, 1}, {-1, 11, 0}, {3, 11, 0},
        {1, 15.1, 0.2f},  // gap 0.2: e = max(0.5, 0.16)
        {2, 15.52, 0.5f},  // the last line gets a gap of 4: e = max(0.5, min(0.8, 4) x 0.8)
    };
    for (const ProgressCase& c : cases) {
        EXPECT_NEAR(lyrics.progress(c.line, c.time), c.expected, 1e-4) << c.line << " at " << c.time;
    }
}

TEST(LyricsProgress, LinesWithWordsFillByBytes) {
    Lyrics lyrics;
    lyrics.synced = true;
    // The first line has three words of 3 bytes, 9 in total. At 12.25 two words are done (6 bytes)
    // and the third is halfway, lround(1.5) = 2, which makes 8 / 9.
    lyrics.lines = {{10, "Hello you", {{10, "Hel"}, {11, "lo "}, {12, "you"}}}, {12.5, "next", {}},
                    {20, "", {{20, ""}}}};
    const std::vector<ProgressCase> cases = {
        {0, 9.9, 0},
        {0, 10.5, 2.0f / 9},  // lround(3 x 0.5)
        {0, 11.0, 3.0f / 9},
        {0, 12.25, 8.0f / 9},  // the last word ends at the next line (12.5): lround(3 x 0.5)
        {0, 13.0, 1},
        {2, 19.0, 1},  // no weight at all
    };
    for (const ProgressCase& c : cases) {
        EXPECT_NEAR(lyrics.progress(c.line, c.time), c.expected, 1e-6) << c.line << " at " << c.time;
    }
}

}  // namespace
}  // namespace velm
