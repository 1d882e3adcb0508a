// Literal and comment blanking and whole-word keyword tests.
#include "core/keywords.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

TEST(Keywords, BlankingKeepsPositions) {
    const struct {
        const char* sql;
        const char* blanked;
    } cases[] = {
        {"SELECT 'DROP TABLE x' FROM t", "SELECT '            ' FROM t"},
        {"a = 'it''s' AND b", "a = '     ' AND b"},
        {"a = E'x\\'y' AND b", "a = E'    ' AND b"},
        {"a = 'x\\' AND b", "a = '  ' AND b"},  // no E: the backslash is an ordinary byte
        {"x -- DROP TABLE\nDELETE", "x              \nDELETE"},
        {"a /* b /* c */ d */ e", "a                   e"},
        {"AS $$ BEGIN DROP; END $$ LANGUAGE", "AS $$                 $$ LANGUAGE"},
        {"AS $fn$ a $$ b $fn$;", "AS $fn$        $fn$;"},
        {"SELECT $1, a$b$c", "SELECT $1, a$b$c"},
        {"SELECT \"a--b\", 'c'", "SELECT \"a__b\", ' '"},
        {"SELECT \"it's\" -- x", "SELECT \"it_s\"     "},
        // Nothing inside a quoted name reads as syntax; its word bytes stay.
        {"SELECT \"x)y\", \"p FROM q\" FROM t", "SELECT \"x_y\", \"p_FROM_q\" FROM t"},
        {"INSERT INTO \"a\"\"b;c\" (\"(\", \"é,1\")", "INSERT INTO \"a__b_c\" (\"_\", \"é_1\")"},
        {"SELECT \"open (", "SELECT \"open__"},
        {"'unterminated DROP", "'                 "},
        {"/* open", "       "},
        {"'é' x", "'  ' x"},
        {"", ""},
        {"x '", "x '"},  // a quote as the last byte
        {"x 'ab", "x '  "},
        {"x --", "x   "},                  // "--" as the last two bytes
        {"a - 1 / 2 -", "a - 1 / 2 -"},    // lone "-" and "/" are operators
        {"a $ b $1 c$", "a $ b $1 c$"},    // dollar signs that open nothing
        {"E'\\\\' x 'y'", "E'  ' x ' '"},  // an escaped backslash ends before the quote
        {"e'a''b' c", "e'    ' c"},
    };
    for (const auto& c : cases) EXPECT_EQ(blank_literals_and_comments(c.sql), c.blanked) << c.sql;
    EXPECT_EQ(recognition_copy("create table 'x' t -- y"), "CREATE TABLE ' ' T     ");
}

TEST(Keywords, LeadingWords) {
    EXPECT_TRUE(starts_with_words("CREATE TABLE t (a INT)", "CREATE", "TABLE"));
    EXPECT_TRUE(starts_with_words("  create\n\t table\xC2\xA0t", "CREATE", "TABLE"));
    EXPECT_TRUE(starts_with_words("CREATE TABLE(", "CREATE", "TABLE"));
    EXPECT_TRUE(starts_with_words("BEGIN", "BEGIN"));
    EXPECT_FALSE(starts_with_words("CREATE TABLES", "CREATE", "TABLE"));
    EXPECT_FALSE(starts_with_words("CREATETABLE", "CREATE", "TABLE"));
    EXPECT_FALSE(starts_with_words("CREATE", "CREATE", "TABLE"));
    EXPECT_FALSE(starts_with_words("CREATE_TABLE", "CREATE"));
    EXPECT_FALSE(starts_with_words("", "CREATE"));
    EXPECT_EQ(match_leading_words("DROP  TABLE x", {"DROP", "TABLE"}), 11u);
    EXPECT_EQ(match_leading_words("DBMS_LOB.WRITE(a)", {"DBMS_LOB.WRITE("}), 15u);
}

TEST(Keywords, FindWord) {
    EXPECT_EQ(find_word("SELECT a FROM t", "FROM"), 9u);
    EXPECT_EQ(find_word("SELECT from_x FROM t", "FROM"), 14u);
    EXPECT_EQ(find_word("SELECT xfrom", "FROM"), std::nullopt);
    EXPECT_EQ(find_word("a RETURNING b", "returning"), 2u);
    EXPECT_EQ(find_word("a FROM b FROM c", "FROM", 3), 9u);
    EXPECT_EQ(find_word("abc", ""), std::nullopt);
    EXPECT_EQ(find_word("x FrOm", "from"), 2u);      // the word ends the text
    EXPECT_EQ(find_word("ffrom fRoM", "FROM"), 6u);  // first byte in both cases before it
    EXPECT_EQ(find_word("a (b) (c)", "(c"), 6u);     // a needle that starts with no letter
    EXPECT_EQ(find_word("FRO", "FROM"), std::nullopt);
}

TEST(Keywords, StartsWithKeywordLooksAtTheStartOnly) {
    struct Case {
        const char* text;
        const char* keyword;
        bool starts;
    };
    const Case cases[] = {
        {"  select 1", "SELECT", true},     {"SELECT", "SELECT", true},
        {"select(1)", "SELECT", true},      {"selected", "SELECT", false},
        {"SELECT_x", "SELECT", false},      {"x SELECT", "SELECT", false},
        {"selec", "SELECT", false},         {"", "SELECT", false},
        {"on conflict do", "ON CONFLICT", true}, {"(a, b)", "(", true},
        {"a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(starts_with_keyword(c.text, c.keyword), c.starts) << c.text << " / " << c.keyword;
    }
}

}  // namespace
}  // namespace kivdb::test
