/*
 * Pins down how raw tag text becomes TrackTags values: genre strings, "number/total" pairs and
 * loudness gains. The first three tests compare fixed inputs with exact results, mostly from
 * tables that stream the input on failure. The last one applies gains in sequence to one TrackTags
 * object, because there the result depends on what an earlier call stored.
 */
#include <gtest/gtest.h>

#include "library/TrackTags.h"

namespace velm {
namespace {

// Numeric genres are resolved by position, so inserting or reordering an entry would rename the
// genre of existing files.
TEST(TrackTags, GenreTableKeepsItsCurrentSpellings) {
    EXPECT_EQ(kGenres[0], "Blues");
    EXPECT_EQ(kGenres[17], "Rock");
    EXPECT_EQ(kGenres[40], "Alternative Rock");
    EXPECT_EQ(kGenres[67], "Psychedelic");
    EXPECT_EQ(kGenres[123], "A Cappella");
    EXPECT_EQ(kGenres[129], "Hardcore Techno");
    EXPECT_EQ(kGenres[147], "Synthpop");
}

TEST(TrackTags, NormalizeGenre) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Text after a bracketed number wins over the number, so "(17) Trip Hop " gives "Trip Hop".
    // Index 147 still resolves, while 148 gives an empty string. "( 17)" is not a number because
    // of the space, so its content comes back as text, space included.
    const Case cases[] = {
        {" (17) ", "Rock"}, {"(0)", "Blues"},     {"147", "Synthpop"},   {"148", ""},
        {"(17)Rock", "Rock"}, {"(Rock)", "Rock"}, {"(255)", ""},         {"()", ""},
        {"Indie Pop", "Indie Pop"}, {"\t\r\n", ""}, {"(17) Trip Hop ", "Trip Hop"},
        {"99999999999999999999", ""}, {"(", "("}, {"( 17)", " 17"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeGenre(c.in), c.out) << c.in;
}

TEST(TrackTags, ParseNumberPair) {
    struct Case {
        std::string_view in;
        std::int32_t first;
        std::int32_t second;
    };
    const Case cases[] = {
        {"3/12", 3, 12}, {" 7 ", 7, -1}, {"/9", 0, 9}, {"A1/B2", 0, 0}, {"123456", 12345, -1},
        {"-1", 0, -1},   {"4 / 10 ", 4, 10}, {"5/", 5, 0}, {"07x/003", 7, 3}, {"", 0, -1},
    };
    for (const auto& c : cases) {
        // Starting from -1 separates "not written" from a parsed 0: "7" leaves second at -1, but
        // "5/" sets it to 0. Digits stop after five, so "123456" yields 12345.
        std::int32_t first = -1;
        std::int32_t second = -1;
        parseNumberPair(c.in, first, second);
        EXPECT_EQ(first, c.first) << c.in;
        EXPECT_EQ(second, c.second) << c.in;
    }
}

TEST(TrackTags, ReplayGainValues) {
    struct Case {
        std::string_view value;
        std::optional<float> gain;
    };
    const Case cases[] = {
        {"+1.5 dB", 1.5f}, {"-6.54 dB", -6.54f}, {" -7.20 dB ", -7.2f}, {"-75.0 dB", std::nullopt},
        {"60", 60.0f},     {"abc", std::nullopt}, {"", std::nullopt},   {"1.2.3 dB", std::nullopt},
    };
    for (const auto& c : cases) {
        TrackTags tags;
        applyGain("REPLAYGAIN_TRACK_GAIN", c.value, tags);
        applyGain("REPLAYGAIN_ALBUM_GAIN", c.value, tags);
        EXPECT_EQ(tags.trackGain.has_value(), c.gain.has_value()) << c.value;
        if (c.gain) {
            EXPECT_FLOAT_EQ(*tags.trackGain, *c.gain);
            EXPECT_FLOAT_EQ(*tags.albumGain, *c.gain);
        }
    }
}

// R128 values are 1/256 dB steps, raised by 5 dB to match the ReplayGain reference: -512 / 256 + 5
// = 3, and 256 / 256 + 5 = 6.
TEST(TrackTags, ReplayGainBeatsR128InEitherOrder) {
    TrackTags r128Only;
    applyGain("R128_TRACK_GAIN", "-512", r128Only);
    applyGain("R128_ALBUM_GAIN", " 256xyz", r128Only);
    EXPECT_FLOAT_EQ(*r128Only.trackGain, 3.0f);
    EXPECT_FLOAT_EQ(*r128Only.albumGain, 6.0f);

    TrackTags before;
    applyGain("REPLAYGAIN_TRACK_GAIN", "-2.5 dB", before);
    applyGain("R128_TRACK_GAIN", "-512", before);
    EXPECT_FLOAT_EQ(*before.trackGain, -2.5f);

    TrackTags after;
    applyGain("R128_TRACK_GAIN", "-512", after);
    applyGain("REPLAYGAIN_TRACK_GAIN", "-2.5 dB", after);
    EXPECT_FLOAT_EQ(*after.trackGain, -2.5f);

    // A leading plus sign is refused for R128, although "+1.5 dB" is accepted for ReplayGain.
    TrackTags refused;
    applyGain("R128_TRACK_GAIN", "+512", refused);
    applyGain("R128_ALBUM_GAIN", "dB", refused);
    applyGain("replaygain_track_gain", "1.0", refused);  // keys arrive upper-cased
    EXPECT_FALSE(refused.trackGain);
    EXPECT_FALSE(refused.albumGain);
}

}  // namespace
}  // namespace velm
