/*
 * Checks the text helpers byte by byte: reading and writing UTF-8, turning Latin-1 into it, URL
 * encoding, trimming, folding text into one line and taking the path out of a file URL. Helpers
 * with many edge cases run from tables of named cases, the others from short lists of calls.
 * Non-ASCII input is mostly written as hex escapes so that the exact bytes are visible, and input
 * holding a NUL is given with its length, because a plain literal would end there.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace velm {
namespace {

struct Utf8Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Keeps the case name, not the raw bytes, in test listings.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class EnsureUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

// One bad byte decides for the whole input. In C3 A4 E4 the first two bytes form a valid
// character, yet the cut-off E4 makes all three be read as Latin-1, giving C3 83, C2 A4 and C3 A4.
TEST_P(EnsureUtf8Test, KeepsValidTextAndReadsAnythingElseAsLatin1) {
    EXPECT_EQ(text::ensureUtf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureUtf8Test,
    ::testing::Values(
        Utf8Case{"Empty", "", ""},
        Utf8Case{"Ascii", "Hello, world", "Hello, world"},
        Utf8Case{"TwoByte", "\xC3\xA4", "\xC3\xA4"},
        Utf8Case{"ThreeByteEuro", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        Utf8Case{"FourByteHighest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        Utf8Case{"LoneLatin1", "\xE4", "\xC3\xA4"},
        Utf8Case{"OverlongTwoByte", std::string("\xC0\x80", 2), "\xC3\x80\xC2\x80"},
        Utf8Case{"OverlongThreeByte", "\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF"},
        Utf8Case{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        Utf8Case{"StrayContinuation", "a\x80", "a\xC2\x80"},
        Utf8Case{"LeadF8", "\xF8", "\xC3\xB8"},
        Utf8Case{"BrokenContinuation", "\xC3(", "\xC3\x83("},
        Utf8Case{"TruncatedAtEndConvertsValidPartToo", "\xC3\xA4\xE4", "\xC3\x83\xC2\xA4\xC3\xA4"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

struct CharCase {
    const char* name;
    std::string text;
    // Holding a value also means that `text` is exactly this one character, since the test
    // compares the length found with the size of the whole text.
    std::optional<char32_t> code;  // none when the bytes are no valid sequence
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class Utf8CharTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(Utf8CharTest, AcceptsOnlyShortestFormsOfCharacters) {
    const std::optional<text::Utf8Char> character = text::utf8CharAt(GetParam().text, 0);
    ASSERT_EQ(character.has_value(), GetParam().code.has_value());
    // A refused sequence is fully judged by the check above, and reading through the empty
    // optional would be undefined.
    if (!character) return;
    EXPECT_EQ(character->code, *GetParam().code);
    EXPECT_EQ(character->length, GetParam().text.size());
}

// The refused sequences sit right at the borders: E0 9F BF would be U+07FF, which fits in two
// bytes, ED A0 80 and ED BF BF are the first and last surrogates, and F4 90 80 80 is 0x110000, one
// above the highest character.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8CharTest,
    ::testing::Values(CharCase{"Ascii", "a", U'a'}, CharCase{"Nul", std::string(1, '\0'), U'\0'},
                      CharCase{"TwoByte", "\xC3\xA4", U'\u00E4'}, CharCase{"Euro", "\xE2\x82\xAC", U'\u20AC'},
                      CharCase{"HangulFiller", "\xE3\x85\xA4", U'\u3164'},
                      CharCase{"Highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
                      CharCase{"OverlongNul", std::string("\xC0\x80", 2), std::nullopt},
                      CharCase{"OverlongThreeByte", "\xE0\x9F\xBF", std::nullopt},
                      CharCase{"OverlongFourByte", "\xF0\x8F\xBF\xBF", std::nullopt},
                      CharCase{"HighSurrogate", "\xED\xA0\x80", std::nullopt},
                      CharCase{"LowSurrogate", "\xED\xBF\xBF", std::nullopt},
                      CharCase{"AboveMaximum", "\xF4\x90\x80\x80", std::nullopt},
                      CharCase{"LeadF7", "\xF7\xBF\xBF\xBF", std::nullopt},
                      CharCase{"LeadF8", "\xF8\x88\x80\x80\x80", std::nullopt},
                      CharCase{"StrayContinuation", "\x80", std::nullopt},
                      CharCase{"CutOff", "\xE2\x82", std::nullopt},
                      CharCase{"BrokenContinuation", "\xC3(", std::nullopt}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST(TextTest, Utf8CharAtReadsFromTheGivenByteAndNeverPastTheEnd) {
    // Byte 0 is the letter, bytes 1 and 2 are one character, and bytes 3 and 4 begin a three-byte
    // sequence that lacks its end. Position 5 equals the size and must give nothing instead of
    // reading on.
    const std::string text = "a\xC3\xA4\xE2\x82";
    EXPECT_EQ(text::utf8CharAt(text, 1)->code, U'\u00E4');
    EXPECT_FALSE(text::utf8CharAt(text, 2));  // a continuation byte
    EXPECT_FALSE(text::utf8CharAt(text, 3));  // cut off by the end
    EXPECT_FALSE(text::utf8CharAt(text, 5));
}

TEST(TextTest, AppendUtf8WritesNoSurrogateAndNothingAboveTheMaximum) {
    // Surrogates and values above 0x10FFFF come out as EF BF BD, the replacement character U+FFFD.
    // 0x7F and 0x80 mark the step from one byte to two.
    const std::pair<char32_t, std::string> cases[] = {
        {U'\x7F', "\x7F"},          {U'\x80', "\xC2\x80"},     {U'\u20AC', "\xE2\x82\xAC"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, "\xEF\xBF\xBD"}, {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [code, bytes] : cases) {
        std::string out;
        text::appendUtf8(out, code);
        // Cast to a number because C++20 deletes the output of char32_t to a narrow stream.
        EXPECT_EQ(out, bytes) << static_cast<std::uint32_t>(code);
    }
}

TEST(TextTest, Latin1BytesBecomeTwoByteSequences) {
    EXPECT_EQ(text::latin1ToUtf8("\xE4"), "\xC3\xA4");
    // The two ends of the upper half: bytes 80 to BF get the lead C2, bytes C0 to FF the lead C3.
    EXPECT_EQ(text::latin1ToUtf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
    EXPECT_EQ(text::latin1ToUtf8("plain ASCII"), "plain ASCII");
    EXPECT_EQ(text::latin1ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

// Works on bytes, so a two-byte character yields two codes, with upper-case digits. The slash and
// the percent sign are encoded too, so this suits one component of a URL, not a whole one.
TEST(TextTest, UrlEncodeKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(text::urlEncode("a b&c/\xC3\xA4"), "a%20b%26c%2F%C3%A4");
    EXPECT_EQ(text::urlEncode("-._~"), "-._~");
    EXPECT_EQ(text::urlEncode("AZaz09"), "AZaz09");
    EXPECT_EQ(text::urlEncode("+=?#%"), "%2B%3D%3F%23%25");
    EXPECT_EQ(text::urlEncode(std::string_view("\0\x7F", 2)), "%00%7F");
}

TEST(TextTest, TrimDropsOnlyBlanksTabsAndLineBreaks) {
    EXPECT_EQ(text::trim(" \t\r\n inner text \n\t "), "inner text");
    EXPECT_EQ(text::trim("    "), "");
    EXPECT_EQ(text::trim(""), "");
    EXPECT_EQ(text::trim("\fx\v"), "\fx\v");
    EXPECT_EQ(text::trim("\xC2\xA0x"), "\xC2\xA0x");

    const std::string_view input = "  kept  ";
    const std::string_view trimmed = text::trim(input);
    // The result is therefore valid only as long as the text behind the input.
    EXPECT_EQ(trimmed.data(), input.data() + 2);  // a view into the input, not a copy
}

TEST(TextTest, OneLineTurnsEachRunOfBreaksAndControlsIntoOneSpace) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\x7Fb"
    // would be one escape. Breaks at the ends also become a space, as nothing is trimmed, and of
    // an escape sequence only the control byte goes, leaving "[31m".
    const Case cases[] = {
        {"Erste Zeile\nZweite Zeile", "Erste Zeile Zweite Zeile"},
        {"a\r\nb", "a b"},
        {"a\tb\vc\fd", "a b c d"},
        {std::string("a\0b", 3), "a b"},
        {"a\x1B[31mb", "a [31mb"},
        {"a\x7F" "b", "a b"},
        {"a\xC2\x85" "b\xC2\x9F" "c", "a b c"},        // NEL and the last C1 control
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},  // line and paragraph separator
        {"\n\nTitel\n", " Titel "},
        {"Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0\xE2\x80\xA6", "Gr\xC3\xBC\xC3\x9F" "e \xC2\xA0\xE2\x80\xA6"},  // kept
        {"\xE2\x80\xAF\xC2", "\xE2\x80\xAF\xC2"},  // other characters and a cut sequence stay
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::oneLine(c.input), c.expected) << c.input;
}

struct FileUrlCase {
    const char* name;
    std::string url;
    // None when the URL is refused; codes that are merely malformed stay in the path as they are.
    std::optional<std::string> path;
};

void PrintTo(const FileUrlCase& c, std::ostream* os) { *os << c.name; }

class FileUrlPathTest : public ::testing::TestWithParam<FileUrlCase> {};

TEST_P(FileUrlPathTest, DecodesLocalFileUrlsAndRefusesEverythingElse) {
    EXPECT_EQ(text::fileUrlPath(GetParam().url), GetParam().path);
}

// An encoded slash is refused since decoding it would add a separator to the path, and a NUL since
// it would end the path early in C calls. The host must be empty or exactly localhost, so a longer
// name starting with it does not pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileUrlPathTest,
    ::testing::Values(
        FileUrlCase{"Plain", "file:///music/a.mp3", "/music/a.mp3"},
        FileUrlCase{"LocalHost", "file://localhost/music/a.mp3", "/music/a.mp3"},
        FileUrlCase{"Space", "file:///music/a%20b.mp3", "/music/a b.mp3"},
        FileUrlCase{"LineFeed", "file:///music/a%0Ab.mp3", "/music/a\nb.mp3"},
        FileUrlCase{"NotUtf8", "file:///music/%ff%FE.mp3", "/music/\xff\xfe.mp3"},
        FileUrlCase{"Percent", "file:///100%25.mp3", "/100%.mp3"},
        FileUrlCase{"BrokenCodesStay", "file:///a%2.mp3%", "/a%2.mp3%"},
        FileUrlCase{"Root", "file:///", "/"},
        FileUrlCase{"EncodedSlash", "file:///a%2Fb", std::nullopt},
        FileUrlCase{"EncodedNul", "file:///a%00b", std::nullopt},
        FileUrlCase{"RawNul", std::string("file:///a\0b", 11), std::nullopt},
        FileUrlCase{"OtherHost", "file://server/share/a.mp3", std::nullopt},
        FileUrlCase{"LocalHostLookAlike", "file://localhostile/a.mp3", std::nullopt},
        FileUrlCase{"Relative", "file:a.mp3", std::nullopt},
        FileUrlCase{"OtherScheme", "sftp://host/a.mp3", std::nullopt},
        FileUrlCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velm
