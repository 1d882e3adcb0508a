// The shared JSON body reader: top-level members only, every escape decoded, surrogate pairs
// joined, and anything that is not one JSON object refused with where it went wrong.
#include "door/json_body.h"

#include <gtest/gtest.h>

namespace qorkiv {
namespace {

TEST(JsonBody, StringMembersDecoded) {
    const struct {
        std::string_view body;
        std::optional<std::string> value;
    } cases[] = {
        {R"({"sql":"SELECT 1"})", "SELECT 1"},
        {" \r\n{ \"sql\" :\t\"x\" } \n", "x"},
        {R"({"sql":"a\"b\\c\/d\b\f\n\r\t"})", "a\"b\\c/d\b\f\n\r\t"},
        {R"({"sql":"\u0041\u00e9\u20AC"})", "A\xC3\xA9\xE2\x82\xAC"},
        {R"({"sql":"\uD83D\uDE00!"})", "\xF0\x9F\x98\x80!"},
        {R"({"sql":"caf\u00e9 é"})", "caf\xC3\xA9 \xC3\xA9"},
        // Top-level members only; the first of a repeated key.
        {R"({"meta":{"sql":"SELECT 1"},"sql":"SELECT 2"})", "SELECT 2"},
        {R"({"name":"sql","list":["sql"]})", std::nullopt},
        {R"({"sql":"a","sql":"b"})", "a"},
        // A member that is not a string.
        {R"({"sql":42})", std::nullopt},
        {R"({"sql":null,"x":[true,false,-0.5e+3,{}]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = json_string_member(c.body, "sql");
        ASSERT_TRUE(value) << c.body << ": " << value.error();
        EXPECT_EQ(*value, c.value) << c.body;
    }
}

// Offsets count bytes from 0. In {"sql":"\x"} the backslash is byte 8 and the error names byte 9,
// the character after it. In {"a":01} the number ends after its leading 0, so the 1 at byte 6 is
// where a comma or brace was expected. Several bodies are wrong outside "sql" or after its value,
// so finding the member doesn't end the checking.
TEST(JsonBody, MalformedBodiesRefused) {
    const struct {
        std::string_view body;
        std::string_view error;
    } cases[] = {
        {"", "expected a JSON object at byte 0"},
        {"SELECT 1", "expected a JSON object at byte 0"},
        {R"(["sql"])", "expected a JSON object at byte 0"},
        {R"({"sql":"unterminated)", "unterminated string at byte 20"},
        {R"({"sql":"ends\)", "unterminated string at byte 13"},
        {R"({"sql":"\x"})", "invalid escape at byte 9"},
        {R"({"sql":"\u41"})", "invalid \\u escape at byte 9"},
        {R"({"sql":"\uD83D"})", "unpaired high surrogate at byte 9"},
        {R"({"sql":"\uD83Dx"})", "unpaired high surrogate at byte 9"},
        {R"({"sql":"\uDE00"})", "unpaired low surrogate at byte 9"},
        {"{\"sql\":\"a\tb\"}", "control character in a string at byte 9"},
        {R"({"sql":"x"} trailing)", "unexpected text after the object at byte 12"},
        {R"({"sql":"x",})", "expected a member name at byte 11"},
        {R"({"sql" "x"})", "expected ':' at byte 7"},
        {R"({"a":01})", "expected ',' or '}' at byte 6"},
        {R"({"a":1.})", "invalid number at byte 5"},
        {R"({"a":tru})", "unexpected character at byte 5"},
        {R"({"a":[1 2]})", "expected ',' or ']' at byte 8"},
        {R"({"a":)", "unexpected end of body at byte 5"},
    };
    for (const auto& c : cases) {
        auto value = json_string_member(c.body, "sql");
        ASSERT_FALSE(value) << c.body;
        EXPECT_EQ(value.error(), c.error) << c.body;
    }
}

TEST(JsonBody, NestingIsBounded) {
    // The object itself counts as one level, so depth 3 gives {"a":[[]]}. The depth must be at
    // least 1, as the bracket count is depth - 1.
    const auto nested = [](int depth) {
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // Only the outer layer is tested here: the body parses at exactly the limit, though it has no
    // "sql" member. One level more must fail.
    EXPECT_TRUE(json_string_member(nested(kMaxJsonBodyDepth), "sql"));
    auto deep = json_string_member(nested(kMaxJsonBodyDepth + 1), "sql");
    ASSERT_FALSE(deep);
    // The first 17 characters are the fixed part of the message, up to and including the space;
    // what follows is left unchecked.
    EXPECT_EQ(deep.error().substr(0, 17), "nesting too deep ");
    // Far deeper than the stack could follow: refused at the bound, not read on.
    EXPECT_FALSE(json_string_member(nested(1'000'000), "sql"));
}

TEST(JsonBody, ObjectArrayElements) {
    // Elements come back as their source text. The string "s" and the array [ {} ] are skipped,
    // and the object inside that array is not lifted out. The "]}" within a string must not end
    // the element or the list.
    auto objects = json_object_array_member(
        R"({"g":[{"a":"]}"}, "s", {"b":[1,{"c":2}]}, [ {} ]],"other":[{}]})", "g");
    ASSERT_TRUE(objects);
    EXPECT_EQ(*objects,
              (std::optional<std::vector<std::string>>{{R"({"a":"]}"})", R"({"b":[1,{"c":2}]})"}}));
    // An empty array gives an empty list, which differs from the nullopt of the next two cases,
    // where "g" is a string or is absent.
    EXPECT_EQ(*json_object_array_member(R"({"g":[]})", "g"), std::vector<std::string>{});
    EXPECT_EQ(*json_object_array_member(R"({"g":"[{}]"})", "g"), std::nullopt);
    EXPECT_EQ(*json_object_array_member(R"({"x":[{}]})", "g"), std::nullopt);
    EXPECT_FALSE(json_object_array_member(R"({"g":[{"a":1 ]})", "g"));
}

}  // namespace
}  // namespace qorkiv
