// The JSON parser under hostile input: deep nesting, every truncation of a document, invalid
// UTF-8 and bad escapes are refused without a crash; what it accepts it writes back equal.
#include "expr/functions/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::fn {
namespace {

constexpr std::string_view kSample =
    R"({"name": "caf\u00e9 \"x\"", "list": [1, -2.5e3, true, false, null, {"k": []}],)"
    R"( "nested": {"a": {"b": [[], {}]}}, "emoji": "\ud83d\ude00", "tab": "\t"})";

TEST(JsonValue, RoundTripsSample) {
    auto v = parse_json(kSample);
    ASSERT_TRUE(v) << v.error();
    const std::string compact = write_json(*v);
    auto again = parse_json(compact);
    ASSERT_TRUE(again);
    EXPECT_EQ(write_json(*again), compact);
    EXPECT_EQ(write_json(*parse_json(R"(["\u00e9\n\u0001"])")), "[\"\xc3\xa9\\n\\u0001\"]");
}

TEST(JsonValue, EveryTruncationIsRefused) {
    for (std::size_t n = 0; n < kSample.size(); ++n) {
        EXPECT_FALSE(parse_json(kSample.substr(0, n))) << n;
    }
}

TEST(JsonValue, NestingIsBounded) {
    const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_json(ok));
    const std::string deep(1000000, '[');
    auto refused = parse_json(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid input syntax for type json");
    const std::string too_deep = "[" + ok + "]";
    EXPECT_FALSE(parse_json(too_deep));
}

TEST(JsonValue, RefusesMalformedText) {
    const char* cases[] = {
        "",
        "hello",
        "{a:1}",
        "[1,]",
        "01",
        "1.",
        "-",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\u0000\"",
        "[1] 2",
        "\"a\x01\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "{\"a\" 1}",
        "nul",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_json(text)) << text;
}

TEST(JsonValue, JsonbNormalFormOrdersKeysAndKeepsLastDuplicate) {
    auto v = parse_json(R"({"bb": 1, "a": 2, "c": {"z": 1, "y": 2}, "a": 3})");
    ASSERT_TRUE(v);
    normalise_jsonb(*v);
    EXPECT_EQ(write_json(*v), R"({"a":3,"c":{"y":2,"z":1},"bb":1})");
}

}  // namespace
}  // namespace kivdb::fn
