/*
 * Holds json::parse and json::parseAnswer to tables of texts: which ones are accepted, what tree
 * and decoded bytes come out, and where the limits on values and depth cut in. A parameterised
 * test takes one row through GetParam, parses its text and compares the optional result with that
 * row, so further behaviour can be pinned by adding a row. The two entry points part ways in the
 * raw-byte table, where parseAnswer refuses strings that parse converts. Plain tests cover lookup
 * in the tree and the kind of the top value. The tests share no mutable state.
 */
#include "core/Json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/Text.h"

#include "support/Printable.h"

namespace velm {
namespace {

// Wraps inner in depth arrays: nested(3, "1") gives [[[1]]]. With an empty inner the innermost
// array is itself the deepest value, so it takes one bracket more to reach the same depth.
std::string nested(int depth, std::string_view inner) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(inner) + std::string(static_cast<size_t>(depth), ']');
}

struct AcceptCase {
    std::string text;
    bool accepted;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const AcceptCase& c, std::ostream* out) { *out << test::printable(c.text); }

class JsonAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(JsonAcceptTest, AcceptsOnlyWholeValidTexts) {
    EXPECT_EQ(json::parse(GetParam().text).has_value(), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonAcceptTest,
    ::testing::Values(AcceptCase{"{}", true}, AcceptCase{"[]", true}, AcceptCase{" [ ] ", true},
                      AcceptCase{" { \t\r\n} ", true}, AcceptCase{"\"lone\"", true}, AcceptCase{"", false},
                      AcceptCase{" \t\r\n", false}, AcceptCase{"[1,]", false}, AcceptCase{"{\"a\":1,}", false},
                      AcceptCase{"[1 2]", false}, AcceptCase{"{\"a\" 1}", false}, AcceptCase{"{} x", false},
                      AcceptCase{"{}\n", true}, AcceptCase{"truex", false}, AcceptCase{"[true,false,null]", true},
                      AcceptCase{"[tru]", false}, AcceptCase{"{a:1}", false}, AcceptCase{"\"open", false},
                      AcceptCase{"\"a\\x\"", false}, AcceptCase{"\"\\", false}, AcceptCase{"\"\\u12\"", false},
                      AcceptCase{"\"\\u12G4\"", false}, AcceptCase{"\"\\uD83D\\u0041\"", false},
                      AcceptCase{"[", false}, AcceptCase{"{\"a\":", false}, AcceptCase{"{\"a\"", false},
                      AcceptCase{nested(64, "1"), true}, AcceptCase{nested(65, "1"), false},
                      AcceptCase{nested(65, ""), true}, AcceptCase{nested(66, ""), false},
                      AcceptCase{nested(100000, ""), false}));

struct NumberCase {
    std::string text;
    bool accepted;
    // Compared only for accepted rows; refused ones carry 0 as a filler.
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, ReadsNumbersOfTheNumberCharacterSet) {
    const auto value = json::parse(GetParam().text);
    ASSERT_EQ(value.has_value(), GetParam().accepted) << GetParam().text;
    // A row that is rightly refused ends here, since there is no value to look into.
    if (!value) return;
    EXPECT_EQ(value->type, json::Type::Number);
    EXPECT_DOUBLE_EQ(value->number, GetParam().value);
}

// The accepted set is wider than the JSON grammar: a leading plus, leading zeros and a bare point
// at either end are read, so 007 is 7 and .5 is 0.5. Still refused are a sign without digits, a
// second point, hexadecimal, the words inf and nan, and 1e999, which does not fit a double.
INSTANTIATE_TEST_SUITE_P(Numbers, JsonNumberTest,
                         ::testing::Values(NumberCase{"-0.5", true, -0.5}, NumberCase{"1e3", true, 1000},
                                           NumberCase{"+2", true, 2}, NumberCase{"007", true, 7},
                                           NumberCase{".5", true, 0.5}, NumberCase{"1.", true, 1},
                                           NumberCase{"2E-2", true, 0.02}, NumberCase{"-", false, 0},
                                           NumberCase{"1.2.3", false, 0}, NumberCase{"1e999", false, 0},
                                           NumberCase{"0x10", false, 0}, NumberCase{"inf", false, 0},
                                           NumberCase{"nan", false, 0}));

TEST(JsonTest, BuildsTheTreeWithMembersInDocumentOrder) {
    // The key "name" stands at both ends on purpose. Both members are kept, at index 0 and 5,
    // while find gives the first, so the expected text is "Sender" and not "zwei".
    const auto value = json::parse(R"({"name":"Sender","n":3,"ok":true,"none":null,"list":[1,"x",[]],"name":"zwei"})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->type, json::Type::Object);
    ASSERT_EQ(value->members.size(), 6u);
    EXPECT_EQ(value->members[0].key, "name");
    EXPECT_EQ(value->members[5].key, "name");
    EXPECT_EQ(value->members[5].value.text, "zwei");
    EXPECT_EQ(value->find("name")->text, "Sender");
    EXPECT_EQ(value->find("ok")->type, json::Type::Bool);
    EXPECT_TRUE(value->find("ok")->boolean);
    EXPECT_EQ(value->find("none")->type, json::Type::Null);
    const json::Value* list = value->find("list");
    // Has to be an ASSERT: the lines below dereference list, and an EXPECT would carry on with a
    // null pointer.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[1].text, "x");
    EXPECT_EQ(list->items[2].type, json::Type::Array);
    EXPECT_EQ(value->find("missing"), nullptr);
    EXPECT_EQ(value->find("NAME"), nullptr);
    EXPECT_EQ(list->find("name"), nullptr);  // an array has no members
}

TEST(JsonTest, StringOrTakesOnlyTheFirstMemberWhenItIsAString) {
    // The first "a" is a number, and the search does not go on to the string under the second "a",
    // so the fallback comes back. A missing key and a top value that is an array end in the
    // fallback too.
    const auto value = json::parse(R"({"a":5,"a":"later","b":"text"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->stringOr("a", "fallback"), "fallback");
    EXPECT_EQ(value->stringOr("b", "fallback"), "text");
    EXPECT_EQ(value->stringOr("c", "fallback"), "fallback");
    EXPECT_EQ(json::parse("[\"b\"]")->stringOr("b", "none"), "none");
}

struct EscapeCase {
    std::string text;
    // The expected UTF-8 bytes after decoding, without the quotes.
    std::string bytes;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << test::printable(c.text); }

class JsonEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapeTest, DecodesEscapesToUtf8) {
    const auto value = json::parse(GetParam().text);
    ASSERT_TRUE(value) << GetParam().text;
    EXPECT_EQ(value->text, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, JsonEscapeTest,
    ::testing::Values(EscapeCase{R"("\u00e4")", "\xC3\xA4"}, EscapeCase{R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
                      // A surrogate without its partner and a NUL become U+FFFD: decoded strings are
                      // UTF-8 without NUL bytes.
                      EscapeCase{R"("\uD83D")", "\xEF\xBF\xBD"}, EscapeCase{R"("\uDE00x")", "\xEF\xBF\xBDx"},
                      EscapeCase{R"("a\uDBFF")", "a\xEF\xBF\xBD"},
                      EscapeCase{R"("a\u0000b")", "a\xEF\xBF\xBD" "b"},
                      EscapeCase{R"("\u0041\u20AC")", "A\xE2\x82\xAC"},
                      EscapeCase{R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
                      EscapeCase{"\"raw\x7F\xC3\xA4\"", "raw\x7F\xC3\xA4"}));

// Raw bytes inside strings. UTF-8 is copied. Other bytes are refused in a web service's answer and
// read as Latin-1, byte by byte, where devices may still send them; either way every decoded string
// is UTF-8. Control characters must be escaped (RFC 8259).
struct RawCase {
    const char* name;
    std::string inner;                  // the bytes between the quotes
    std::optional<std::string> parsed;  // what parse decodes; none when it refuses the text
    bool answer;                        // whether parseAnswer takes it
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

class JsonRawBytesTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(JsonRawBytesTest, DecodedStringsAreUtf8) {
    const RawCase& c = GetParam();
    const json::Limits limits;
    // Each byte sequence is tried as a string value and as a member key, so both places must
    // decode alike.
    for (const std::string& text : {"\"" + c.inner + "\"", "{\"" + c.inner + "\":1}"}) {
        SCOPED_TRACE(test::printable(text));
        const auto value = json::parse(text);
        ASSERT_EQ(value.has_value(), c.parsed.has_value());
        if (value) {
            const std::string& decoded = value->type == json::Type::String ? value->text : value->members.at(0).key;
            EXPECT_EQ(decoded, *c.parsed);
            // The qualifier before :: is looked up among namespaces and types only, so the loop
            // variable text does not hide the namespace of the same name.
            EXPECT_TRUE(text::isValidUtf8(decoded));
        }
        EXPECT_EQ(json::parseAnswer(text, limits).has_value(), c.answer);
    }
}

// The Latin-1 reading turns a byte into the code point of the same number: E9 becomes U+00E9,
// written C3 A9. It applies to the offending bytes alone, so in "Caf\xE9 \xC3\xA4" the valid pair
// after the blank stays as it is. The NUL row gives its length of 3 because a string built from
// the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonRawBytesTest,
    ::testing::Values(RawCase{"two-byte", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e", true},
                      RawCase{"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
                      RawCase{"delete", "a\x7F", "a\x7F", true},
                      RawCase{"overlong NUL", "\xC0\x80", "\xC3\x80\xC2\x80", false},
                      RawCase{"overlong slash", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF", false},
                      RawCase{"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", false},
                      RawCase{"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", false},
                      RawCase{"lead F7", "\xF7\xBF\xBF\xBF", "\xC3\xB7\xC2\xBF\xC2\xBF\xC2\xBF", false},
                      RawCase{"cut off", "a\xC3", "a\xC3\x83", false},
                      RawCase{"Latin-1 beside UTF-8", "Caf\xE9 \xC3\xA4", "Caf\xC3\xA9 \xC3\xA4", false},
                      RawCase{"tab", "a\tb", std::nullopt, false},
                      RawCase{"line feed", "a\nb", std::nullopt, false},
                      RawCase{"NUL", std::string("a\0b", 3), std::nullopt, false},
                      RawCase{"unit separator", "\x1F", std::nullopt, false}));

struct LimitCase {
    const char* name;
    std::string text;
    // Rows set only the limits they test; a member left out of the braces keeps its default.
    json::Limits limits;
    bool accepted;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class JsonLimitsTest : public ::testing::TestWithParam<LimitCase> {};

// Every value counts once: the top value, each element and each member's value.
TEST_P(JsonLimitsTest, RefusesTextsThatNeedMoreValuesOrDepth) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(json::parse(c.text, c.limits).has_value(), c.accepted);
    EXPECT_EQ(json::parseAnswer(c.text, c.limits).has_value(), c.accepted);
}

// Gives an array of count zeros, which costs count + 1 values because the array counts too:
// zeros(65535) needs exactly 65,536.
std::string zeros(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
}

// Keys cost nothing: {"a":1,"b":[2]} needs four values, namely the object, 1, the inner array and
// 2. The depth rows allow ten values although they need four, so that only the depth can decide.
INSTANTIATE_TEST_SUITE_P(
    Limits, JsonLimitsTest,
    ::testing::Values(LimitCase{"array of three at four", "[0,0,0]", {.maxValues = 4}, true},
                      LimitCase{"array of three at three", "[0,0,0]", {.maxValues = 3}, false},
                      LimitCase{"object at four", R"({"a":1,"b":[2]})", {.maxValues = 4}, true},
                      LimitCase{"object at three", R"({"a":1,"b":[2]})", {.maxValues = 3}, false},
                      LimitCase{"empty array at one", "[]", {.maxValues = 1}, true},
                      LimitCase{"string at none", "\"x\"", {.maxValues = 0}, false},
                      LimitCase{"depth three at three", nested(3, "1"), {.maxValues = 10, .maxDepth = 3}, true},
                      LimitCase{"depth three at two", nested(3, "1"), {.maxValues = 10, .maxDepth = 2}, false},
                      LimitCase{"default: 65,536 values", zeros(65535), {}, true},
                      LimitCase{"default: 65,537 values", zeros(65536), {}, false}));

// The kind is that of the top value alone: [{}] is no object although it holds one, and "{}" in
// quotes is a string. White space ahead of the value does not matter.
TEST(JsonTest, AnAnswerOfAnotherKindIsRefused) {
    const json::Limits limits;
    EXPECT_TRUE(json::parseAnswer(" \n{}", json::Type::Object, limits));
    EXPECT_TRUE(json::parseAnswer("[1]", json::Type::Array, limits));
    EXPECT_FALSE(json::parseAnswer("[{}]", json::Type::Object, limits));
    EXPECT_FALSE(json::parseAnswer("{}", json::Type::Array, limits));
    EXPECT_FALSE(json::parseAnswer("", json::Type::Array, limits));
    EXPECT_FALSE(json::parseAnswer("\"{}\"", json::Type::Object, limits));
    EXPECT_TRUE(json::parseAnswer("7", json::Type::Number, limits));
}

}  // namespace
}  // namespace velm
