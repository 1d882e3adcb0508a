// The JSON parser under hostile input: deep nesting, every truncation of a document, invalid
// UTF-8 and bad escapes are refused without a crash; what it accepts it writes back equal.
#include "expr/functions/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

namespace kivdb::fn {
namespace {

// The raw string keeps the backslashes, so the parser itself has to resolve the escapes, including
// the surrogate pair. The top level is an object whose closing brace is the last byte; the
// truncation test relies on this, because a bare number, for example, could be cut and still be
// valid.
constexpr std::string_view kSample =
    R"({"name": "caf\u00e9 \"x\"", "list": [1, -2.5e3, true, false, null, {"k": []}],)"
    R"( "nested": {"a": {"b": [[], {}]}}, "emoji": "\ud83d\ude00", "tab": "\t"})";

TEST(JsonValue, RoundTripsSample) {
    auto v = parse_json(kSample);
    ASSERT_TRUE(v) << v.error();
    // The sample has spaces and escapes that the writer drops, so the comparison is between the
    // first and second written forms, not with the input.
    const std::string compact = write_json(*v);
    auto again = parse_json(compact);
    ASSERT_TRUE(again);
    EXPECT_EQ(write_json(*again), compact);
    EXPECT_EQ(write_json(*parse_json(R"(["\u00e9\n\u0001"])")), "[\"\xc3\xa9\\n\\u0001\"]");
}

TEST(JsonValue, EveryTruncationIsRefused) {
    // The loop stops one byte short of the full text. On the way it cuts inside escapes, between
    // the halves of the surrogate pair and inside words such as true.
    for (std::size_t n = 0; n < kSample.size(); ++n) {
        EXPECT_FALSE(parse_json(kSample.substr(0, n))) << n;
    }
}

TEST(JsonValue, NestingIsBounded) {
    const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_json(ok));
    // A parser that recursed without a limit would run out of stack here long before the end of
    // the text.
    const std::string deep(1000000, '[');
    auto refused = parse_json(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid input syntax for type json");
    // This text is properly closed and exactly one level too deep, so only the depth limit can
    // refuse it; the million open brackets are also unfinished.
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
    // Shorter keys come first and only equal lengths compare by content, which puts bb after c.
    // The nested object is ordered too.
    EXPECT_EQ(write_json(*v), R"({"a":3,"c":{"y":2,"z":1},"bb":1})");
}

// Numbers as NUMERIC writes them: the exponent spelled out, the written scale kept, no "-0";
// a number past the largest NUMERIC is refused.
TEST(JsonValue, JsonbNumbersTakeNumericForm) {
    // The scale is the count of written decimals minus the exponent, but not below zero: 0.1e-1
    // has 1 + 1 = 2 decimals and gives 0.01, while 12.5e1 has 1 - 1 = 0 and gives 125.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"1e2", "100"},     {"1.5e1", "15"},    {"12.5e1", "125"},  {"1E-2", "0.01"},
        {"0.1e-1", "0.01"}, {"-0", "0"},        {"-0.0", "0.0"},    {"0.000", "0.000"},
        {"2.50", "2.50"},   {"-12e-1", "-1.2"}, {"1e+0", "1"},
    };
    for (const auto& [given, normal] : cases) {
        auto v = parse_jsonb(given);
        ASSERT_TRUE(v) << given;
        EXPECT_EQ(v->text, normal) << given;
    }
    // This is the largest exponent accepted: a 1 followed by 131071 zeros.
    EXPECT_EQ(parse_jsonb("1e131071")->text.size(), 131072u);
    // The smallest accepted exponent gives "0." and 16383 decimals, 16385 characters in all.
    EXPECT_EQ(parse_jsonb("[1e-16383]")->items[0].text.size(), 16385u);
    // The first two go one step past each limit, the second inside nested values. The last
    // exponent does not even fit in 64 bits, so reading it must not wrap into a small number.
    for (const char* past : {"1e131072", "[1, {\"a\": 1e-16384}]", "1e999999999", "1e99999999999999999999"}) {
        auto v = parse_jsonb(past);
        ASSERT_FALSE(v) << past;
        EXPECT_EQ(v.error(), "value overflows numeric format");
    }
}

// jsonb's order: kind first, then size, then element by element; numbers by value. An empty
// top-level array comes before everything, as in PostgreSQL.
TEST(JsonValue, JsonbOrder) {
    // The kinds rank null, string, number, boolean, array, object. Size outweighs content, so [1,
    // 2] comes after [3], and keys outweigh values, so {"b": 1} comes after {"a": 9}.
    const std::tuple<std::string_view, std::string_view, int> cases[] = {
        {"1.0", "1", 0},           {"-0", "0", 0},          {"-2.5", "-2", -1},
        {"1e3", "999.9", 1},       {"0.001", "0.01", -1},   {"-1", "0.5", -1},
        {"null", "\"\"", -1},    {"\"z\"", "0", -1},      {"9", "false", -1},
        {"true", "[0]", -1},       {"[9]", "{}", -1},       {"null", "[]", 1},
        {"true", "[]", 1},         {"[]", "[]", 0},       {"[1, 2]", "[3]", 1},
        {"[1, 2]", "[1, 3]", -1},  {"{\"b\": 1}", "{\"a\": 1, \"b\": 0}", -1},
        {"{\"b\": 1}", "{\"a\": 9}", 1}, {"{\"a\": 1, \"a\": 2}", "{\"a\": 2}", 0},
    };
    for (const auto& [left, right, order] : cases) {
        auto a = parse_jsonb(left);
        auto b = parse_jsonb(right);
        ASSERT_TRUE(a && b) << left << " " << right;
        EXPECT_EQ(compare_jsonb(*a, *b), order) << left << " vs " << right;
        // Swapping the sides must flip the sign, which a sort depends on.
        EXPECT_EQ(compare_jsonb(*b, *a), -order) << right << " vs " << left;
    }
}

}  // namespace
}  // namespace kivdb::fn
