/*
 * Checks the small helpers that turn parts of a MusicBrainz answer into tag values and build its
 * requests. Each test runs a table of inputs, mostly JSON text that parsed() turns into a value,
 * and names the failing input in the message. Many rows hold a wrong type or a missing member,
 * because the helpers are expected to answer with a fallback instead of failing. Only the service
 * base test touches state outside itself, an environment variable, which it removes again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "core/Json.h"
#include "online/MusicBrainz.h"

namespace velm {
namespace {

// A broken text is reported, yet an empty value is returned so that the test can go on. A fatal
// assertion is not possible here, since those need a function returning void.
json::Value parsed(const std::string& text) {
    const std::optional<json::Value> value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(json::Value{});
}

TEST(MusicBrainzTest, ServiceBase) {
    ::setenv("VELMORIA_MUSICBRAINZ_API", "", 1);
    EXPECT_EQ(serviceBase(kMusicBrainzVariable, kMusicBrainzBase), kMusicBrainzBase);
    ::setenv("VELMORIA_MUSICBRAINZ_API", "http://127.0.0.1:9/mb/", 1);
    // The variable is read on each call, so a change shows at once, and its value is used as it
    // stands, including the slash at the end.
    EXPECT_EQ(serviceBase(kMusicBrainzVariable, kMusicBrainzBase), "http://127.0.0.1:9/mb/");
    ::unsetenv("VELMORIA_MUSICBRAINZ_API");
    EXPECT_EQ(serviceBase(kMusicBrainzVariable, kMusicBrainzBase), kMusicBrainzBase);
    EXPECT_EQ(serviceBase(kCoverArtVariable, kCoverArtBase), kCoverArtBase);
}

TEST(MusicBrainzTest, JoinCredits) {
    // Names and join phrases are strung together and the result is trimmed, not the parts. In the
    // third row the first entry gives only its "x", the number is no name, and " Solo " adds its
    // leading space: "x Solo".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"name":"Artist A","joinphrase":" & "},{"name":"Artist B","joinphrase":""}])", "Artist A & Artist B"},
        {R"([{"name":"Band","joinphrase":" feat.  "}])", "Band feat."},
        {R"([{"joinphrase":"x"},{"name":7},{"name":" Solo "}])", "x Solo"},
        {R"([])", ""},
        {R"({"name":"Object"})", ""},
    };
    for (const auto& [text, expected] : cases) {
        const json::Value credits = parsed(text);
        EXPECT_EQ(joinCredits(&credits), expected) << text;
    }
    EXPECT_EQ(joinCredits(nullptr), "");
}

TEST(MusicBrainzTest, LeadingNumber) {
    // The first run of digits counts, wherever it starts, so "x12y3" gives 12. Reading stops after
    // five digits, which keeps the result far from overflow: 99999999999 becomes 99999.
    const std::vector<std::pair<std::string, int>> cases = {
        {"2005-03-01", 2005}, {"A7", 7}, {"12345", 12345}, {"99999999999", 99999}, {"", 0}, {"B", 0}, {"x12y3", 12},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(leadingNumber(text), expected) << text;
}

TEST(MusicBrainzTest, VotedGenre) {
    // The highest positive count wins, and on a tie the earlier entry: hip hop comes before rock,
    // both with 5. Letters are raised after a space, hyphen or slash but not after "&", hence
    // "R&b".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"name":"pop","count":3},{"name":"hip hop","count":5},{"name":"rock","count":5}])", "Hip Hop"},
        {R"([{"name":"synth-pop","count":1}])", "Synth-Pop"},
        {R"([{"name":"rock/pop","count":1}])", "Rock/Pop"},
        {R"([{"name":"r&b","count":1}])", "R&b"},
        {R"([{"name":"zero","count":0},{"name":"negative","count":-1}])", ""},
        {R"([{"name":"text","count":"9"},{"name":"none"}])", ""},
        {R"([{"count":4}])", ""},
        {R"([])", ""},
        {R"({"name":"rock","count":1})", ""},
    };
    for (const auto& [text, expected] : cases) {
        const json::Value tags = parsed(text);
        EXPECT_EQ(votedGenre(&tags), expected) << text;
    }
    EXPECT_EQ(votedGenre(nullptr), "");
}

TEST(MusicBrainzTest, ReleaseIds) {
    // The form is 8-4-4-4-12 hex digits in either case. The refused ids are one digit short, one
    // too long, or have a digit in place of a hyphen or a letter beyond f. This matters because an
    // id becomes part of a request path.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b", true},
        {"0C1F2E3D-4B5A-6978-8A9B-0C1D2E3F4A5B", true},
        {"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5", false},
        {"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5b0", false},
        {"0c1f2e3d04b5a-6978-8a9b-0c1d2e3f4a5b", false},
        {"0c1f2e3d-4b5a-6978-8a9b-0c1d2e3f4a5g", false},
        {"../../../../../../../../../etc/passwd", false},
        {"", false},
    };
    for (const auto& [id, valid] : cases) EXPECT_EQ(isMusicBrainzId(id), valid) << id;
}

TEST(MusicBrainzTest, NumbersSaturate) {
    // tagNumber clamps to 0..9999 and cuts fractions, while intMember clamps to the range of int
    // and takes its fallback for a wrong type. The clamp has to come before the conversion:
    // turning 1e300 into an int is undefined in C++.
    const json::Value object = parsed(R"({"huge":99999999999,"negative":-99999999999,"plain":12.9,"text":"12","big":1e300})");
    EXPECT_EQ(tagNumber(object, "huge"), 9999);
    EXPECT_EQ(tagNumber(object, "negative"), 0);
    EXPECT_EQ(tagNumber(object, "plain"), 12);
    EXPECT_EQ(tagNumber(object, "text"), 0);
    EXPECT_EQ(tagNumber(object, "absent"), 0);
    EXPECT_EQ(intMember(object, "huge", 50), 2147483647);
    EXPECT_EQ(intMember(object, "negative", 50), -2147483648);
    EXPECT_EQ(intMember(object, "big", 50), 2147483647);
    EXPECT_EQ(intMember(object, "text", 50), 50);
}

TEST(MusicBrainzTest, SearchFields) {
    // Quotes and backslashes are removed, not escaped, so the title cannot end the quoted phrase
    // early.
    EXPECT_EQ(fieldQuery("recording", "Say \"Hi\" \\o/"), "recording:\"Say Hi o/\"");
    EXPECT_EQ(fieldQuery("artist", ""), "artist:\"\"");
}

}  // namespace
}  // namespace velm
