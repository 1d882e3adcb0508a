// The quoting rules every scanner shares: quoted tokens, masking, literal and name readers.
#include "core/quoting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/scanners.h"

namespace kivdb::test {
namespace {

TEST(Quoting, QuotedTokens) {
    const struct {
        const char* text;
        std::size_t pos;
        std::optional<std::size_t> end;
    } cases[] = {
        {"'it''s' x", 0, 7u},
        {"\"a\"\"b\" x", 0, 6u},
        {"\"x--;/*.'\" y", 0, 10u},  // everything inside a name belongs to it
        {"E'a\\'b' c", 1, 7u},       // a backslash hides a quote in E'...'
        {"'a\\' c", 0, 4u},          // but not in a plain literal
        {"'never closed", 0, 13u},
        {"abc", 1, std::nullopt},
        {"", 0, std::nullopt},
        {"x '", 2, 3u},            // a quote opening at the last byte runs to the end
        {"'a''", 0, 4u},           // a doubled quote at the end closes nothing
        {"'a'", 0, 3u},            // closed at the last byte
        {"E'a\\", 1, 4u},          // a backslash at the last byte
        {"E'\\\\' x", 1, 5u},      // an escaped backslash, then the closing quote
        {"$ 1", 0, std::nullopt},  // a dollar sign that opens no dollar quote
        {"$1$ x", 0, std::nullopt},
        {"$a$ b $a$ c", 0, 9u},
        {"$a$ b", 0, 5u},  // an unclosed dollar quote runs to the end
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_token_end(c.text, c.pos), c.end) << c.text;

    EXPECT_EQ(comment_end("a -- b\nc", 2), 6u);
    EXPECT_EQ(comment_end("/* a /* b */ c */ d", 0), 17u);
    EXPECT_EQ(comment_end("/* open", 0), 7u);
    EXPECT_EQ(comment_end("- -", 0), std::nullopt);
    EXPECT_EQ(comment_end("x --", 2), 4u);  // "--" as the last two bytes
    EXPECT_EQ(comment_end("x -", 2), std::nullopt);
    EXPECT_EQ(comment_end("x /", 2), std::nullopt);
    EXPECT_EQ(comment_end("/*/", 0), 3u);
    EXPECT_EQ(comment_end("/* a */ /* b */", 0), 7u);
}

TEST(Quoting, MaskKeepsOffsetsAndHidesQuotedText) {
    EXPECT_EQ(mask_upper("select 'where' from \"x where\" w"), "SELECT 'xxxxx' FROM \"xxxxxxx\" W");
    EXPECT_EQ(mask_upper("a 'open"), "A 'xxxx");
    EXPECT_EQ(mask_upper("a '"), "A '");
    EXPECT_EQ(mask_upper("'a''b' \"c\" $d$"), "'xxxx' \"x\" $D$");
}

TEST(Quoting, Readers) {
    EXPECT_EQ(unquote_literal("'O''Brien'"), "O'Brien");
    EXPECT_EQ(unquote_literal("plain"), "plain");
    EXPECT_EQ(read_quoted_literal("'a''b'"), "a'b");
    EXPECT_EQ(read_quoted_literal("'ab''"), std::nullopt);  // the last quote is doubled
    EXPECT_EQ(read_quoted_literal("'a' || 'b'"), std::nullopt);

    EXPECT_EQ(unquote_name("\"Ta;b\""), "Ta;b");
    EXPECT_EQ(unquote_name("\"say \"\"hi\"\"\""), "say \"hi\"");
    EXPECT_EQ(unquote_name("\"a\".\"b\""), "\"a\".\"b\"");  // two names, not one
    EXPECT_EQ(unquote_name("plain"), "plain");

    using Names = std::vector<std::string>;
    EXPECT_EQ(split_qualified_name("s.t"), (Names{"s", "t"}));
    EXPECT_EQ(split_qualified_name("\"d.x\""), (Names{"d.x"}));
    EXPECT_EQ(split_qualified_name("\"s.1\".\"a\"\"b\""), (Names{"s.1", "a\"b"}));

    const auto qualified = [](std::string_view written) {
        const QualifiedName q = read_qualified_name(written);
        return Names{q.schema, q.name};
    };
    EXPECT_EQ(qualified("\"d.x\""), (Names{"", "d.x"}));
    EXPECT_EQ(qualified("public.\"d.x\""), (Names{"public", "d.x"}));
    EXPECT_EQ(qualified("db.s.t"), (Names{"s", "t"}));
    EXPECT_EQ(qualified("\"we\"\"ird\""), (Names{"", "we\"ird"}));

    EXPECT_EQ(name_until("INSERT INTO \"Ta b(\" (a)", 12, "("), "\"Ta b(\"");
    EXPECT_EQ(name_until("x \"un closed", 2, ""), "\"un closed");
}

}  // namespace
}  // namespace kivdb::test
