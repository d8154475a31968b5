// The tag field model as tables: reading, writing (numbers read like atoi, saturating and clamped)
// and the one-line change summary.
#include <gtest/gtest.h>

#include "librarywindow/TagFields.h"

namespace velm {
namespace {

// The index picks the field: 0 is the title, 4 the year and 6 the track. The year is free text, so
// "ca. 1975" comes back unchanged. An index past either end, here 10 and -1, reads as an empty
// string.
TEST(TagFields, GetField) {
    TrackTags tags;
    tags.title = "Song";
    tags.year = "ca. 1975";
    struct Case {
        int track;
        const char* expected;
    };
    // A track of 0 or below reads as empty, so an unset number leaves its field blank instead of
    // showing "0" or "-1".
    for (const Case c : {Case{0, ""}, Case{-1, ""}, Case{12, "12"}, Case{9999, "9999"}}) {
        tags.track = c.track;
        EXPECT_EQ(tagui::getField(tags, 6), c.expected) << c.track;
    }
    EXPECT_EQ(tagui::getField(tags, 0), "Song");
    EXPECT_EQ(tagui::getField(tags, 4), "ca. 1975");
    EXPECT_EQ(tagui::getField(tags, 10), "");
    EXPECT_EQ(tagui::getField(tags, -1), "");
}

TEST(TagFields, SetNumberReadsLikeAtoiSaturatingAndClamps) {
    struct Case {
        const char* text;
        int expected;
    };
    // Reading stops at the first character that is no digit, so "7/12" gives 7 and "abc" gives 0.
    // The result is then held within 0 to 9999: "12345" becomes 9999 and "-4" becomes 0. The long
    // digit runs overflow 32 and 64 bits and must saturate, not wrap to some other number.
    const Case cases[] = {{"0012", 12},  {"12345", 9999}, {"-4", 0},     {"", 0},          {"abc", 0},
                          {"-", 0},      {"7/12", 7},     {" 3", 3},     {"+8", 8},        {"9999", 9999},
                          {"99999999999", 9999},          {"99999999999999999999999", 9999}, {"-99999999999", 0}};
    for (const Case& c : cases) {
        for (int index = 6; index <= 9; ++index) {
            TrackTags tags;
            // All four numbers start at 5, which no case expects, so a call that left its field
            // untouched would fail.
            tags.track = tags.trackTotal = tags.disc = tags.discTotal = 5;
            tagui::setField(tags, index, c.text);
            // The array order must match the field indices 6 to 9, because index - 6 picks the
            // value.
            const std::int32_t values[] = {tags.track, tags.trackTotal, tags.disc, tags.discTotal};
            EXPECT_EQ(values[index - 6], c.expected) << "'" << c.text << "' into " << index;
        }
    }
}

TEST(TagFields, SetTextKeepsTheTextAndEmptyClears) {
    TrackTags tags;
    tags.genre = "Rock";
    tagui::setField(tags, 4, "ca. 1975");
    tagui::setField(tags, 5, "");
    tagui::setField(tags, 3, "Die Band");
    EXPECT_EQ(tags.year, "ca. 1975");
    EXPECT_EQ(tags.genre, "");
    EXPECT_EQ(tags.albumArtist, "Die Band");
    // "42" is valid both as text and as a number, so one value can make the round trip through
    // every field.
    for (int index = 0; index < tagui::kFieldCount; ++index) {
        TrackTags round;
        tagui::setField(round, index, "42");
        EXPECT_EQ(tagui::getField(round, index), "42") << index;
    }
}

TEST(TagFields, ChangeSummary) {
    TrackTags base;
    base.title = "A";
    base.track = 3;
    base.trackTotal = 12;
    struct Case {
        const char* name;
        void (*change)(TrackTags&);
        bool cover;
        const char* expected;
    };
    // Track and total share the label "Track", which appears once even when both change. The cover
    // comes last and depends only on the flag, not on the tags. Lambdas without captures convert
    // to the plain function pointer in Case.
    const Case cases[] = {
        {"nothing", [](TrackTags&) {}, false, ""},
        {"cover alone", [](TrackTags&) {}, true, "Cover"},
        {"title, total, cover", [](TrackTags& t) { t.title = "B"; t.trackTotal = 13; }, true, "Titel, Track, Cover"},
        {"track and total once", [](TrackTags& t) { t.track = 4; t.trackTotal = 14; }, false, "Track"},
        {"total alone is Track", [](TrackTags& t) { t.trackTotal = 1; }, false, "Track"},
        {"disc total alone", [](TrackTags& t) { t.discTotal = 2; }, false, "Disc"},
        {"0 and -1 are equal", [](TrackTags& t) { t.disc = -1; }, false, ""},
        {"every text", [](TrackTags& t) { t.artist = t.album = t.albumArtist = t.year = t.genre = "x"; }, false,
         "Interpret, Album, Albuminterpret, Jahr, Genre"},
    };
    for (const Case& c : cases) {
        TrackTags after = base;
        c.change(after);
        EXPECT_EQ(tagui::changeSummary(base, after, c.cover), c.expected) << c.name;
    }
}

TEST(TagFields, Utf8KeepsNamesAndMendsBrokenBytes) {
    EXPECT_EQ(tagui::utf8("/m/Über – Lied.mp3"), "/m/Über – Lied.mp3");
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // the "b" of the file name is one.
    const std::string shown = tagui::utf8(std::filesystem::path(std::string("/m/a\xFF" "b.mp3")));
    EXPECT_EQ(shown.find('\xFF'), std::string::npos);
    EXPECT_NE(shown.find("b.mp3"), std::string::npos);
}

}  // namespace
}  // namespace velm
