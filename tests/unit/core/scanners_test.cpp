// The SQL text scanners: literal and depth rules, splitting, aliases and table names.
#include "core/scanners.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kivdb::test {
namespace {

using Offset = std::optional<std::size_t>;

// Feeds short SQL texts to the scanners and pins the byte offsets, slices, numbers and flags that
// come back. Most tests are plain input and answer pairs with no shared state, so a failure points
// at one rule: what counts as quoted, how deep a parenthesis is, or where a name ends. The finders
// answer with an offset or an empty optional, and the splitters with pieces of the input. The last
// test differs: it builds a map from a text once, then asks it about positions in that same text.
TEST(Scanners, KeywordFinders) {
    const std::string_view q = "SELECT 'a WHERE b' FROM t WHERE x = 1";
    EXPECT_EQ(find_keyword_outside_quotes(q, " WHERE "), q.rfind(" WHERE "));
    const std::string_view sub = "SELECT (SELECT a FROM b where c) FROM t where x = 1";
    // The search ignores case, and the lower-case where inside the subquery is at depth 1, so the
    // last one must be returned.
    EXPECT_EQ(find_keyword_outside_quotes(sub, " WHERE "), sub.rfind(" where "));
    // The doubled quote stays inside the literal, which closes at offset 14. The match is the
    // blank before the second WHERE, at 15, because the keyword is searched with its blanks.
    EXPECT_EQ(find_keyword_outside_quotes("a 'it''s WHERE' WHERE b", " WHERE "), 15u);
    EXPECT_EQ(find_keyword_outside_quotes("a \"x WHERE y\"", " WHERE "), Offset{});  // a name
    EXPECT_EQ(find_keyword_outside_quotes("a $$ WHERE $$", " WHERE "), Offset{});    // nor $$...$$
    EXPECT_EQ(find_keyword_outside_quotes("(a)) WHERE b", " WHERE "), Offset{});     // depth -1
    // An empty keyword matches nothing rather than matching at offset 0.
    EXPECT_EQ(find_keyword_outside_quotes("abc", ""), Offset{});

    // Unlike the finder above, this one also looks inside parentheses: 23 is the blank before the
    // subquery's WHERE. Literals are still skipped, as the next check shows.
    EXPECT_EQ(find_where_clause("SELECT (SELECT a FROM b WHERE c)"), 23u);
    EXPECT_EQ(find_where_clause("SELECT ' WHERE '"), Offset{});

    // The FROM of IS DISTINCT FROM belongs to the expression. The blank before it is at 20, and
    // the one before the real clause at 27.
    EXPECT_EQ(find_select_from("SELECT a IS DISTINCT FROM b FROM t"), 27u);
    EXPECT_EQ(find_select_from("SELECT (SELECT 1 FROM x) FROM t"), 24u);
    EXPECT_EQ(find_select_from("SELECT ' FROM ' from t"), 15u);
    EXPECT_EQ(find_select_from(" FROM t"), 0u);

    // The window clause is found with or without a blank before its parenthesis, and also when
    // nested in another call. The match is case-sensitive, so lower-case text gives false.
    EXPECT_TRUE(find_over_clause("SUM(X) OVER (PARTITION BY Y)"));
    EXPECT_TRUE(find_over_clause("F(ROW_NUMBER() OVER(ORDER BY A))"));
    EXPECT_FALSE(find_over_clause("SUM(x) over (partition by y)"));  // as given
    EXPECT_FALSE(find_over_clause("SELECT ' OVER ('"));

    EXPECT_EQ(find_clause_end("a = 1 order by b"), 5u);
    // Offset 5 is the blank before LIMIT inside the literal, not the one before GROUP BY.
    EXPECT_EQ(find_clause_end("a = ' LIMIT ' GROUP BY x"), 5u);  // literals not skipped
    EXPECT_EQ(find_clause_end("a = 1;"), 5u);
    // With no clause or semicolon following, the end is the text's length, so a caller can cut
    // there without a special case.
    EXPECT_EQ(find_clause_end("a = 1"), 5u);

    EXPECT_TRUE(is_read_query("  select 1"));
    EXPECT_TRUE(is_read_query("WITH x AS (SELECT 1) SELECT 2"));
    EXPECT_TRUE(is_read_query("Explain SELECT 1"));
    // The keyword alone is not enough, and a SELECT later in an INSERT does not make it a read.
    EXPECT_FALSE(is_read_query("SELECT"));
    EXPECT_FALSE(is_read_query("INSERT INTO t SELECT 1"));
}

TEST(Scanners, TopLevelOperator) {
    const struct {
        const char* text;
        const char* op;
        // Offset of the operator's first byte, or empty when it occurs only inside a literal,
        // parentheses or a longer operator. In "x->y = 2" the arrow's > at 2 is no comparison,
        // while = is found at 5. The cases with the operator at offset 0 cover a match with no
        // byte before it to inspect.
        Offset expected;
    } cases[] = {
        {"a >= 1", ">", std::nullopt},
        {"a >= 1", ">=", 2u},
        {"x->y = 2", ">", std::nullopt},
        {"x->y = 2", "=", 5u},
        {"f(a=1) = 2", "=", 7u},
        {"a <> b", "<", 2u},
        {"a <> b", ">", 3u},
        {"a <> b", "=", std::nullopt},
        {"a != b", "=", std::nullopt},
        {"<1", "<", 0u},
        {"<=1", "<", std::nullopt},
        {"=1", "=", 0u},
        {">1", ">", 0u},
        {"'a=b' = c", "=", 6u},
        {"a || b", "||", 2u},
        {"(a = b)", "=", std::nullopt},
        {"", "=", std::nullopt},
        {"a = b", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_top_level_operator(c.text, c.op), c.expected) << c.text << " / " << c.op;
    }
}

TEST(Scanners, Parentheses) {
    // The parenthesis at 10 is inside a literal and the one at 6 closes the inner pair, so the
    // answer is 12.
    EXPECT_EQ(find_matching_paren("(a, (b), ')') + c"), 12u);
    EXPECT_EQ(find_matching_paren("(a"), Offset{});
    EXPECT_EQ(find_matching_paren("a)"), Offset{});
    EXPECT_EQ(find_matching_paren(""), Offset{});
    // The start need not be on a parenthesis: the scan passes the quoted ones and opens at 7,
    // whose partner is at 13.
    EXPECT_EQ(find_matching_paren_from("f ')(' (x (y))", 0), 13u);
    EXPECT_EQ(find_matching_paren_from("f(x) g(y)", 4), 8u);
    // A start beyond the end is answered with an empty result, not an out-of-range read.
    EXPECT_EQ(find_matching_paren_from("f(x)", 99), Offset{});

    EXPECT_EQ(strip_outer_parens(" (a, b) "), "a, b");
    // The first parenthesis is paired with its own partner, and what follows that is dropped. A
    // result therefore does not prove that the parentheses enclosed the whole text.
    EXPECT_EQ(strip_outer_parens("(a) + (b)"), "a");
    EXPECT_EQ(strip_outer_parens("('(')"), "'('");
    EXPECT_EQ(strip_outer_parens("a"), std::nullopt);
    EXPECT_EQ(strip_outer_parens("(a"), std::nullopt);
    // An empty pair gives empty text, which callers can tell from the empty optional given when
    // there is no complete pair.
    EXPECT_EQ(strip_outer_parens("()"), "");
}

TEST(Scanners, Splitters) {
    using Views = std::vector<std::string_view>;
    // This splitter leaves the blanks around each piece in place; split_top_level below trims
    // them.
    EXPECT_EQ(split_top_level_commas("a, f(b, c), 'd,e'"), (Views{"a", " f(b, c)", " 'd,e'"}));
    EXPECT_EQ(split_top_level_commas("a,"), (Views{"a", ""}));
    // Empty input still gives one empty piece, whereas split_top_level gives no pieces for blank
    // input.
    EXPECT_EQ(split_top_level_commas(""), (Views{""}));
    EXPECT_EQ(split_top_level_commas("'it''s, ok', b"), (Views{"'it''s, ok'", " b"}));
    // Dollar quotes hide commas and single quotes up to the same tag. A dollar followed by a digit
    // is a placeholder and opens no quote.
    EXPECT_EQ(split_top_level_commas("$$a,b$$, $t$it's$t$, $1"),
              (Views{"$$a,b$$", " $t$it's$t$", " $1"}));
    // Depth is -1 after the first parenthesis, so neither comma is at depth 0 and the text stays
    // whole.
    EXPECT_EQ(split_top_level_commas("a), b, (c"), (Views{"a), b, (c"}));

    // A quoted name is one token: its comma, parenthesis or quote splits nothing.
    EXPECT_EQ(split_top_level_commas("\"a,b\", \"c(\", \"it''s\", d"),
              (Views{"\"a,b\"", " \"c(\"", " \"it''s\"", " d"}));
    // In an E literal the backslash escapes the quote, so the first comma is still inside it.
    EXPECT_EQ(split_top_level_commas("E'a\\',b', c"), (Views{"E'a\\',b'", " c"}));

    EXPECT_EQ(split_top_level(" a , f(b, c) ,"), (Views{"a", "f(b, c)", ""}));
    EXPECT_EQ(split_top_level("a;\"x;y\";'z;w'", ';'), (Views{"a", "\"x;y\"", "'z;w'"}));
    EXPECT_TRUE(split_top_level("  ").empty());

    // Blanks inside parentheses or quotes do not end a word, and a closing quote does not either:
    // the e stays attached to the quoted name before it.
    EXPECT_EQ(split_words(" NUMERIC(10, 2)  'a b' \"c d\"e f"),
              (Views{"NUMERIC(10, 2)", "'a b'", "\"c d\"e", "f"}));
}

TEST(Scanners, SplitAlias) {
    const struct {
        const char* item;
        const char* expression;
        // Empty when the item has no alias of its own. A quoted alias is expected without its
        // outer quotes and with doubled quotes reduced to one.
        std::optional<std::string_view> alias;
    } cases[] = {
        {"COUNT(x) as \"Total\"", "COUNT(x)", "Total"},
        {"1 AS \"x--\"", "1", "x--"},
        {"\"a AS b\" AS \"say \"\"hi\"\"\"", "\"a AS b\"", "say \"hi\""},
        {"f(a AS b)", "f(a AS b)", std::nullopt},
        {"'x AS y' AS z", "'x AS y'", "z"},
        {" a  AS  b ", "a", "b"},
        {"a) AS b", "a)", "b"},  // unbalanced: depth below 0 still counts
        {"CAST(a AS INT) AS n", "CAST(a AS INT)", "n"},
        {"plain", "plain", std::nullopt},
    };
    for (const auto& c : cases) {
        const AliasSplit split = split_alias(c.item);
        EXPECT_EQ(split.expression, c.expression) << c.item;
        EXPECT_EQ(split.alias, c.alias) << c.item;
    }
}

TEST(Scanners, SmallReaders) {
    EXPECT_EQ(parse_number_after_keyword("LIMIT 10 OFFSET 5", "OFFSET"), 5);
    EXPECT_EQ(parse_number_after_keyword("START WITH -3 INCREMENT 2", "START WITH"), -3);
    // The token after the keyword must be a number as a whole, so the attached semicolon makes it
    // fail.
    EXPECT_EQ(parse_number_after_keyword("LIMIT 5;", "LIMIT"), std::nullopt);
    EXPECT_EQ(parse_number_after_keyword("LIMIT", "LIMIT"), std::nullopt);
    // The keyword is matched case-sensitively here, unlike in the clause finders.
    EXPECT_EQ(parse_number_after_keyword("limit 5", "LIMIT"), std::nullopt);

    EXPECT_EQ(max_placeholder_index("SELECT $1, '$9', $12"), 12u);
    // Zero means no placeholder: a blank after the dollar or a dollar-quoted text does not count.
    EXPECT_EQ(max_placeholder_index("SELECT $ 1, $$x$$"), 0u);
    // A number too large for 64 bits is passed over and the scan goes on to $3. The next check
    // shows that the largest 64-bit value itself still counts.
    EXPECT_EQ(max_placeholder_index("$99999999999999999999999 $3"), 3u);
    EXPECT_EQ(max_placeholder_index("$18446744073709551615"), 18446744073709551615u);
}

TEST(Scanners, ExtractStatementTable) {
    const struct {
        const char* statement;
        // The expected name is in lower case and keeps its schema prefix. It ends at a blank,
        // parenthesis, comma or semicolon, and is empty when no table can be named, as for a WITH
        // query.
        const char* table;
    } cases[] = {
        {"insert into Orders(id) values (1)", "orders"},
        {"INSERT  INTO t VALUES (1)", "t"},
        {"  UPDATE Users SET a = 1", "users"},
        {"DELETE FROM Logs;", "logs"},
        {"delete  from x where y", "x"},
        {"SELECT * FROM public.T WHERE x", "public.t"},
        {"SELECT a FROM t1, t2", "t1"},
        {"SELECT ' FROM q' FROM t", "t"},  // the top-level FROM, outside literals
        {"SELECT \"p FROM q\" FROM t", "t"},
        {"SELECT 1", ""},
        {"WITH x AS (SELECT 1) SELECT * FROM x", ""},
        {"UPDATE", ""},
        {"INSERT INTO ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_statement_table(c.statement), c.table) << c.statement;
}

TEST(Scanners, CharacterFindersAndLists) {
    EXPECT_EQ(find_comma_or_brace("ab}c,"), 2u);
    EXPECT_EQ(find_whitespace_or_semicolon("ab;c d"), 2u);
    // The two bytes C2 A0 encode one character, and the answer is the offset of the first of them.
    EXPECT_EQ(find_whitespace_or_semicolon("ab\xC2\xA0x"), 2u);  // NO-BREAK SPACE
    EXPECT_EQ(find_blank_or_comparison("id>$1"), 2u);
    EXPECT_EQ(find_whitespace_comma_or_semicolon("a,b"), 1u);
    EXPECT_EQ(find_whitespace_or_paren("t(id)"), 1u);
    EXPECT_EQ(find_whitespace("abc"), Offset{});
    // The last separator is the blank at 4; the closing parenthesis at 6 is not one.
    EXPECT_EQ(rfind_separator("f(a, b)c"), 4u);

    const std::vector<std::string> names = {"Alpha", "beta", "NULL"};
    EXPECT_EQ(find_name_exact(names, "beta"), 1u);
    EXPECT_FALSE(contains_name_exact(names, "alpha"));
    EXPECT_TRUE(contains_name_nocase(names, "ALPHA"));
    EXPECT_EQ(position_name_nocase(names, "BETA"), 1u);
    EXPECT_EQ(position_name_nocase(names, "gamma"), Offset{});
    EXPECT_TRUE(any_null_literal(names));
    // Only the bare upper-case word counts, so neither the lower-case spelling nor the quoted text
    // matches.
    EXPECT_FALSE(any_null_literal(std::vector<std::string>{"null", "'NULL'"}));
    const std::vector<std::string_view> words = {"DBMS_LOB", "UTL_FILE"};
    // The word is found although a dot and more text follow it directly.
    EXPECT_TRUE(any_word_in_text(words, "BEGIN UTL_FILE.FOPEN"));
    EXPECT_FALSE(any_word_in_text(words, "SELECT 1"));
}

TEST(Scanners, TopLevelMap) {
    // A CASE ... END, parentheses and brackets hide what they hold; quoted tokens hide their
    // bytes and keywords in them; a word only containing CASE is no keyword.
    const std::string_view text = "a = CASE WHEN b = 1 THEN 'x=y' END + f(c = 1) || arr[i = 2] - "
                                  "\"case\" = showcase = 'END'";
    const TopLevelMap map(text);
    std::vector<std::size_t> tops;
    // Asks about every equals sign in the text, so a hidden one wrongly shown fails the test just
    // as a missing one does.
    for (std::size_t pos = text.find('='); pos != std::string_view::npos;
         pos = text.find('=', pos + 1)) {
        if (map.at_top(pos)) tops.push_back(pos);
    }
    // The last two signs are visible only if neither the quoted name "case" nor the word showcase
    // opens a CASE. Either would hide everything after it.
    EXPECT_EQ(tops, (std::vector<std::size_t>{2, text.find("= showcase"), text.find("= 'END'")}));
    EXPECT_EQ(map.find(text, "+"), text.find('+'));
    EXPECT_EQ(map.find(text, "||"), text.find("||"));
    EXPECT_EQ(map.find(text, "= 1"), Offset{});  // both inside CASE or parentheses
    EXPECT_EQ(map.find(text, ""), Offset{});
    // A position one past the last byte is answered with false.
    EXPECT_FALSE(map.at_top(text.size()));

    // Nested CASE: the inner END does not close the outer one.
    const std::string_view nested = "CASE WHEN a THEN CASE WHEN b THEN 1 END + 1 END + 2";
    // The first plus follows the inner END, where the depth has gone from 2 to 1, so it is still
    // hidden; only the last one is at depth 0.
    EXPECT_EQ(TopLevelMap(nested).find(nested, "+"), nested.rfind('+'));

    // A procedural CASE statement's END CASE closes it; what follows is at the top again.
    const std::string_view statement = "CASE x WHEN 1 THEN y := 2; END CASE; z := 3";
    // If the CASE in END CASE opened a new level, z would be hidden and the search would come back
    // empty.
    EXPECT_EQ(TopLevelMap(statement).find(statement, "z"), statement.find('z'));
}

}  // namespace
}  // namespace kivdb::test
