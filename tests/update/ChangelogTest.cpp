// Version texts and the changelog Markdown, and the changelog compiled into the program.
#include <gtest/gtest.h>

#include <optional>

#include "core/Version.h"
#include "render/Resources.h"
#include "update/Changelog.h"

namespace velm {
namespace {

// Major and minor are required, the patch is 0 when missing or unreadable, and whatever follows
// the last number read is ignored: 1.8-beta and 1.8.x both give 1.8.0. One leading v is skipped,
// but a leading space, a sign or a number that is too large gives nullopt.
TEST(ParseVersion, ReadsTheCasesOfTheUpdateServer) {
    const struct {
        const char* text;
        std::optional<Version> expected;
    } cases[] = {
        {"1.7.0", Version{1, 7, 0}},   {"v1.7.0", Version{1, 7, 0}},   {"V1.7.0", Version{1, 7, 0}},
        {"1.7", Version{1, 7, 0}},     {"1.8-beta", Version{1, 8, 0}}, {"1.8.2-rc1", Version{1, 8, 2}},
        {"1.8.x", Version{1, 8, 0}},   {"10.20.30", Version{10, 20, 30}},
        {"1", std::nullopt},           {"1x", std::nullopt},           {"x1.2", std::nullopt},
        {"-1.2", std::nullopt},        {"1.-2", std::nullopt},         {" 1.2", std::nullopt},
        {"", std::nullopt},            {"1.", std::nullopt},           {"+1.2", std::nullopt},
        {"99999999999.1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.expected) << c.text;
}

TEST(ParseVersion, ComparesMajorThenMinorThenPatch) {
    EXPECT_GT(*parseVersion("2.0.0"), *parseVersion("1.99.99"));
    // A missing patch counts as 0, so 1.7 and 1.7.0 are equal and neither is newer.
    EXPECT_FALSE(*parseVersion("1.7.0") > *parseVersion("1.7"));
    EXPECT_GT(*parseVersion("1.7.1"), *parseVersion("1.7"));
}

// A bracket needs its complete address part to be taken as a link, a single star is text, and a
// double star vanishes even without a partner: of three stars two go and one stays.
TEST(StripMarkdown, LeavesPlainText) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"**fett** und `code`", "fett und code"},
        {"siehe [Seite](https://example.org) hier", "siehe Seite hier"},
        {"ein * Stern", "ein * Stern"},
        {"[nur Klammer] (kein Link)", "[nur Klammer] (kein Link)"},
        {"[offen", "[offen"},
        {"[a](b", "[a](b"},
        {"***", "*"},
    };
    for (const auto& c : cases) EXPECT_EQ(stripMarkdown(c.text), c.expected) << c.text;
}

// An item before the first version belongs to no release and is dropped. Indented lines join the
// item above with one space until a blank line ends it, so "verloren" is lost, while an indented
// dash starts an item of its own.
TEST(ParseChangelog, ReadsReleasesSectionsAndItems) {
    const auto releases = parseChangelog(
        "# Changelog\n"
        "- vor jeder Version\n"
        "## [1.8.0] – 2026-03-01\r\n"
        "### Neu\n"
        "- **Raumlicht** mit `WLED`, siehe [Hilfe](https://example.org)\n"
        "  zweite Zeile\n"
        "  dritte Zeile\n"
        "  - eingerückter Punkt\n"
        "- Punkt\n"
        "\n"
        "  verloren\n"
        "### Leer\n"
        "## [1.7.1] - 2026-02-01\n"
        "## [1.7.0] 2026-01-01\n"
        "### Behoben\n"
        "- Absturz * behoben\n"
        "## [1.6.0]\n"
        "### Alt\n"
        "## [kaputt\n"
        "- gehört noch zu Alt");
    // 1.7.1 has no section and is left out. The unclosed heading near the end neither starts a
    // release nor ends the section Alt, which therefore gets the last item.
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[0].version, "1.8.0");
    EXPECT_EQ(releases[0].date, "2026-03-01");
    ASSERT_EQ(releases[0].sections.size(), 2u);
    EXPECT_EQ(releases[0].sections[0].title, "Neu");
    EXPECT_EQ(releases[0].sections[0].items,
              (std::vector<std::string>{"Raumlicht mit WLED, siehe Hilfe zweite Zeile dritte Zeile",
                                        "eingerückter Punkt", "Punkt"}));
    EXPECT_TRUE(releases[0].sections[1].items.empty());
    EXPECT_EQ(releases[1].version, "1.7.0");
    EXPECT_EQ(releases[1].date, "2026-01-01");
    EXPECT_EQ(releases[1].sections[0].items, std::vector<std::string>{"Absturz * behoben"});
    EXPECT_EQ(releases[2].version, "1.6.0");
    EXPECT_EQ(releases[2].date, "");
    EXPECT_EQ(releases[2].sections[0].items, std::vector<std::string>{"gehört noch zu Alt"});
}

TEST(ParseChangelog, DatesAfterEveryDashReadAlike) {
    for (const char* heading : {"## [2.0.0] – 2026-05-01", "## [2.0.0] - 2026-05-01", "## [2.0.0] 2026-05-01",
                                "## [2.0.0]—2026-05-01"}) {
        const auto releases = parseChangelog(std::string(heading) + "\n### A\n- b\n");
        ASSERT_EQ(releases.size(), 1u) << heading;
        EXPECT_EQ(releases[0].date, "2026-05-01") << heading;
    }
}

TEST(ParseChangelog, CompiledInChangelogNamesTheRunningVersionFirst) {
    const auto bytes = findResource("docs/CHANGELOG.md");
    ASSERT_FALSE(bytes.empty());
    // The view takes its length from the resource and shares its memory, so bytes has to outlive
    // the parsing.
    const auto releases = parseChangelog(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_FALSE(releases.empty());
    // The changelog's top release and kVersion have to be changed together, or this fails.
    EXPECT_EQ(releases[0].version, kVersion);
    EXPECT_FALSE(releases[0].sections.empty());
    for (const auto& release : releases) EXPECT_TRUE(parseVersion(release.version)) << release.version;
}

}  // namespace
}  // namespace velm
