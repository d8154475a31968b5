#include "core/Json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Printable.h"

namespace velm {
namespace {

std::string nested(int depth, std::string_view inner) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(inner) + std::string(static_cast<size_t>(depth), ']');
}

struct AcceptCase {
    std::string text;
    bool accepted;
};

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
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class JsonNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, ReadsNumbersOfTheNumberCharacterSet) {
    const auto value = json::parse(GetParam().text);
    ASSERT_EQ(value.has_value(), GetParam().accepted) << GetParam().text;
    if (!value) return;
    EXPECT_EQ(value->type, json::Type::Number);
    EXPECT_DOUBLE_EQ(value->number, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Numbers, JsonNumberTest,
                         ::testing::Values(NumberCase{"-0.5", true, -0.5}, NumberCase{"1e3", true, 1000},
                                           NumberCase{"+2", true, 2}, NumberCase{"007", true, 7},
                                           NumberCase{".5", true, 0.5}, NumberCase{"1.", true, 1},
                                           NumberCase{"2E-2", true, 0.02}, NumberCase{"-", false, 0},
                                           NumberCase{"1.2.3", false, 0}, NumberCase{"1e999", false, 0},
                                           NumberCase{"0x10", false, 0}, NumberCase{"inf", false, 0},
                                           NumberCase{"nan", false, 0}));

TEST(JsonTest, BuildsTheTreeWithMembersInDocumentOrder) {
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
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[1].text, "x");
    EXPECT_EQ(list->items[2].type, json::Type::Array);
    EXPECT_EQ(value->find("missing"), nullptr);
    EXPECT_EQ(value->find("NAME"), nullptr);
    EXPECT_EQ(list->find("name"), nullptr);  // an array has no members
}

TEST(JsonTest, StringOrTakesOnlyTheFirstMemberWhenItIsAString) {
    const auto value = json::parse(R"({"a":5,"a":"later","b":"text"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->stringOr("a", "fallback"), "fallback");
    EXPECT_EQ(value->stringOr("b", "fallback"), "text");
    EXPECT_EQ(value->stringOr("c", "fallback"), "fallback");
    EXPECT_EQ(json::parse("[\"b\"]")->stringOr("b", "none"), "none");
}

struct EscapeCase {
    std::string text;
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
                      EscapeCase{R"("\uD83D")", "\xED\xA0\xBD"}, EscapeCase{R"("\uDE00x")", "\xED\xB8\x80x"},
                      EscapeCase{R"("\u0041\u20AC")", "A\xE2\x82\xAC"},
                      EscapeCase{R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
                      EscapeCase{"\"raw\x01\xC3\xA4\"", "raw\x01\xC3\xA4"}));

}  // namespace
}  // namespace velm
