/*
 * Tests the lookup from German interface texts to English, once by walking the whole table from
 * englishPairs and once with fixed cases for tr, trc and trText. The German text is itself the
 * key, and tr and trc hand back the very pointer they were given when nothing matches, so many
 * checks compare addresses instead of contents. The helpers at the top take a text apart so that
 * both sides of a row can be compared. The language is one flag shared by all threads, which the
 * fixture sets back to German after each test.
 */
#include "core/I18n.h"
#include "core/I18nTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

using i18n::Pair;

// printf conversions, fmt fields and the ImGui id suffix: whatever a caller fills in or matches on.
std::vector<std::string> placeholdersOf(const std::string& text) {
    // A blank is not accepted as a printf flag, so a percent sign followed by a blank and a word
    // is not taken for a conversion. "%.1f MB##size" yields "%.1f" and "##size".
    static const std::regex kPattern(
        R"(%[-+#0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j|t|L)?[diouxXeEfFgGcsp%]|\{[^{}]*\}|##.*$)");
    // Kept in order of appearance, because printf arguments are matched by position: a translation
    // that swaps %s and %d must not compare equal.
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kPattern); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

std::string withoutPlaceholders(const std::string& text) {
    static const std::regex kPattern(R"(%[-+#0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j|t|L)?[a-zA-Z%])");
    // Each conversion becomes a blank rather than nothing, so the letters on its two sides cannot
    // fuse into a new word.
    return std::regex_replace(text, kPattern, " ");
}

bool isValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length, and 0 marks a byte that cannot start a
        // character. For "ß", bytes C3 9F, C3 shifted by 5 is 6, so two bytes are expected.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Has to come before the inner loop, which would otherwise read past the end when the last
        // character is cut short.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Words that only German uses; an English text holding one was left untranslated.
bool looksGerman(const std::string& english) {
    // An alternation, not a bracket class: the regex works on single bytes and these letters take
    // two in UTF-8, so a class would also match half of some other letter.
    static const std::regex kUmlaut("ä|ö|ü|Ä|Ö|Ü|ß");
    static const std::regex kWords(
        R"(\b(und|oder|nicht|der|die|das|dem|den|ein|eine|einen|ist|wird|mit|von|zum|zur|im|sich|noch|bitte|kein|keine|Titel|Sender|Datei|wählen)\b)");
    // Only the word search uses the stripped text; umlauts are looked for in the full one.
    const std::string words = withoutPlaceholders(english);
    return std::regex_search(english, kUmlaut) || std::regex_search(words, kWords);
}

// Returns the closing mark, '~' for an ellipsis or '\0' for none. The ellipsis is three bytes
// long, so it must be tested before back(), which would see only its last byte. "Hört mit: " gives
// '\0', since it ends in a blank.
char lastMark(const std::string& text) {
    static const std::string kMarks = ".:?!";
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "…") == 0) return '~';
    const char last = text.empty() ? '\0' : text.back();
    return kMarks.find(last) == std::string::npos ? '\0' : last;
}

bool isBlank(char c) { return c == ' '; }

class I18nTest : public ::testing::Test {
protected:
    // Runs even when an assertion has ended the test early, so English mode cannot carry over into
    // the next one.
    void TearDown() override { i18n::setGerman(true); }
};

TEST_F(I18nTest, EveryRowKeepsTheShapeOfItsGermanText) {
    const auto pairs = i18n::englishPairs();
    // Without a lower bound, an empty or cut table would pass, as the loop would have nothing to
    // check.
    ASSERT_GT(pairs.size(), 700u);
    std::set<std::string_view> seen;
    for (const Pair& pair : pairs) {
        const std::string german(pair.german);
        SCOPED_TRACE(german);
        // The assertions here guard later lines: a std::string must not be built from null, and
        // front() and back() need a text that is not empty.
        ASSERT_NE(pair.english, nullptr);
        const std::string english(pair.english);
        ASSERT_FALSE(german.empty());
        ASSERT_FALSE(english.empty());
        EXPECT_TRUE(seen.insert(pair.german).second) << "German key stands twice";
        // Looks one character past the view. The zero must be there because other tests pass
        // data() to tr as a C string, which would run on into following text if the view ended
        // inside a longer literal.
        EXPECT_EQ(pair.german.data()[pair.german.size()], '\0') << "key must be a whole literal";
        EXPECT_TRUE(isValidUtf8(german));
        EXPECT_TRUE(isValidUtf8(english)) << english;
        EXPECT_EQ(placeholdersOf(english), placeholdersOf(german)) << english;
        // Some texts are joined to others at run time, so a blank at either edge must exist on
        // both sides or words would run together: "Hört mit: " pairs with "Listening to: ".
        EXPECT_EQ(isBlank(english.front()), isBlank(german.front())) << "'" << english << "'";
        EXPECT_EQ(isBlank(english.back()), isBlank(german.back())) << "'" << english << "'";
        EXPECT_EQ(lastMark(english), lastMark(german)) << english;
        EXPECT_FALSE(looksGerman(english)) << english;
    }
}

TEST_F(I18nTest, EveryRowIsFoundByItsOwnLookup) {
    i18n::setGerman(false);
    for (const Pair& pair : i18n::englishPairs()) {
        const std::string german(pair.german);
        // A key with a bar holds context and text, so "Spalte|Titel" is looked up as trc("Spalte",
        // "Titel"). Only the first bar splits.
        const size_t bar = german.find('|');
        if (bar == std::string::npos) {
            EXPECT_EQ(i18n::tr(pair.german.data()), pair.english) << german;
        } else {
            const std::string context = german.substr(0, bar), text = german.substr(bar + 1);
            EXPECT_EQ(i18n::trc(context.c_str(), text.c_str()), pair.english) << german;
        }
    }
}

TEST_F(I18nTest, GermanModeReturnsTheVeryArgument) {
    static const char* const kTexts[] = {"Einstellungen", "Titel", "Hört mit: ", "Gibt es nicht", ""};
    i18n::setGerman(true);
    EXPECT_TRUE(i18n::isGerman());
    for (const char* text : kTexts) {
        // Compares pointers, not letters: German mode must return the argument itself, whether the
        // text is in the table, unknown or empty.
        EXPECT_EQ(i18n::tr(text), text) << text;
        EXPECT_EQ(i18n::trc("Spalte", text), text) << text;
    }
}

TEST_F(I18nTest, EnglishModeTranslatesExactTextsOnly) {
    struct Case {
        const char* context;  // nullptr: plain lookup
        const char* german;
        const char* expected;  // nullptr: the argument comes back unchanged
    };
    // "Titel" shows the order of lookup: the context "Spalte" gives "Title", while "Zeile" has no
    // such row and falls back to the plain "tracks". If the plain text is unknown too, the
    // argument comes back. A missing end blank or a small first letter already counts as another
    // text.
    static const Case kCases[] = {
        {nullptr, "Einstellungen", "Settings"},
        {nullptr, "Hört mit: ", "Listening to: "},
        {nullptr, "Hört mit:", nullptr},
        {nullptr, "einstellungen", nullptr},
        {nullptr, "Gibt es nicht", nullptr},
        {nullptr, "", nullptr},
        {nullptr, "Titel", "tracks"},
        {nullptr, "Sender", "stations"},
        {"Spalte", "Titel", "Title"},
        {"Spalte", "Sender", "Station"},
        {"Spalte", "Interpret", "Artist"},
        {"Zeile", "Titel", "tracks"},
        {"Spalte", "Gibt es nicht", nullptr},
        {nullptr, "Speichern fehlgeschlagen", "Saving failed"},
        {nullptr, "Playlist „%s“ löschen?", "Delete playlist “%s”?"},
        {nullptr, "Aus##sleep", "Off##sleep"},
    };
    i18n::setGerman(false);
    EXPECT_FALSE(i18n::isGerman());
    for (const Case& c : kCases) {
        const char* result = c.context ? i18n::trc(c.context, c.german) : i18n::tr(c.german);
        if (c.expected) {
            EXPECT_STREQ(result, c.expected) << c.german;
        } else {
            EXPECT_EQ(result, c.german) << "'" << c.german << "' must come back as it was given";
        }
    }
}

TEST_F(I18nTest, SwitchingTheFlagChangesTheNextResultAtOnce) {
    const char* const german = "Vollbild";
    // Several rounds with the same pointer, so a result remembered from the other language would
    // be noticed.
    for (int round = 0; round < 3; ++round) {
        i18n::setGerman(false);
        EXPECT_STREQ(i18n::tr(german), "Fullscreen");
        i18n::setGerman(true);
        EXPECT_EQ(i18n::tr(german), german);
    }
}

// Reasons are kept in German (they go to the log too) and shown through trText: whole texts, texts
// with numbers or names in them, "what: why" joins, and texts from elsewhere that stay as they are.
TEST_F(I18nTest, TextsPutTogetherAtRunTimeAreShownInTheInterfaceLanguage) {
    struct Case {
        std::string german;
        std::string english;
    };
    // In a "what: why" text each side is translated by itself, and a side without a row stays:
    // "Manifest nicht erreichbar: Timeout was reached" changes only before the colon. For "Server
    // antwortet mit 404" the number is carried over into the English pattern.
    const Case cases[] = {
        {"Unbrauchbare Antwort der Senderdatenbank", "Unusable answer from the station database"},
        {"Antwort zu groß", "Answer too large"},
        {"Couldn't connect to server", "Couldn't connect to server"},
        {"Server antwortet mit 404", "The server answered 404"},
        {"Server antwortet mit HTTP 503", "The server answered HTTP 503"},
        {"Server antwortet mit viel", "Server antwortet mit viel"},  // a number goes where %d stands
        {"Dieses Stream-Format (audio/aacp) wird nicht unterstützt – bitte einen MP3-Stream wählen",
         "This stream format (audio/aacp) is not supported – please choose an MP3 stream"},
        {"3 Titel hinzugefügt", "3 tracks added"},
        {"Manifest unbrauchbar: unzulässige Download-Adresse", "Unusable manifest: download address not allowed"},
        {"Manifest nicht erreichbar: Timeout was reached", "Manifest unreachable: Timeout was reached"},
        {"share/velmoria/x: Pfad führt über einen symbolischen Link", "share/velmoria/x: path leads through a symbolic link"},
        {"kann velmoria nicht ersetzen: Permission denied", "cannot replace velmoria: Permission denied"},
        {"bin/velmoria: Server antwortet mit HTTP 404", "bin/velmoria: The server answered HTTP 404"},
        {"Abgebrochen", "Cancelled"},
        {"Titel", "tracks"},
        {"", ""},
    };
    for (const Case& c : cases) {
        i18n::setGerman(true);
        EXPECT_EQ(i18n::trText(c.german), c.german);
        i18n::setGerman(false);
        EXPECT_EQ(i18n::trText(c.german), c.english) << c.german;
    }
}

// Readers on several threads while another flips the language: each result is one of the two
// languages of its row, never anything else, also for a text put together at run time (and the
// sanitizer build sees no race).
TEST_F(I18nTest, LookupsFromManyThreadsWhileTheFlagFlips) {
    const auto pairs = i18n::englishPairs();
    constexpr int kReaders = 4;
    constexpr int kRounds = 20;
    // Tells the flipper when to stop, so the language keeps changing for as long as any reader is
    // at work.
    std::atomic<int> readersLeft{kReaders};
    std::atomic<int> wrong{0};

    std::thread flipper([&] {
        bool german = false;
        while (readersLeft.load() > 0) {
            i18n::setGerman(german);
            german = !german;
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                for (const Pair& pair : pairs) {
                    const char* result = i18n::tr(pair.german.data());
                    // Both pointers are right at any moment, because the flag may flip between the
                    // call and this check. Misses are only counted here and judged once after the
                    // joins.
                    if (result != pair.english && result != pair.german.data()) wrong.fetch_add(1);
                }
                const std::string text = i18n::trText("Server antwortet mit 404");
                if (text != "Server antwortet mit 404" && text != "The server answered 404") wrong.fetch_add(1);
            }
            // Must be reached by every reader, since the flipper loops until the count is 0 and
            // its join would otherwise wait forever.
            readersLeft.fetch_sub(1);
        });
    }
    for (auto& reader : readers) reader.join();
    flipper.join();

    EXPECT_EQ(wrong.load(), 0);
    // The flipper may have stopped in either language, so the flag is set again before the last
    // check.
    i18n::setGerman(false);
    EXPECT_STREQ(i18n::tr("Einstellungen"), "Settings");
}

}  // namespace
}  // namespace velm
