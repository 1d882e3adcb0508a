// WHERE compilation and row matching over a small table.
#include "expr/where.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/pattern_match.h"
#include "expr/regex_match.h"
#include "expr_fixture.h"

namespace kivdb::test {
namespace {

// The cells follow the columns id, name, price, flag, amount and note; numeric_scaled(1250, 2) is
// 12.50. Row 3 has an empty note where rows 1 and 0 have NULL, so a mix-up of empty and NULL
// changes the selected ids.
std::vector<std::vector<Value>> sample_rows() {
    return {
        {Value::integer(1), Value::text_value("Ann"), Value::numeric_scaled(1250, 2),
         Value::boolean(true), Value::float_value(1.5), Value::null()},
        {Value::integer(2), Value::text_value("bob"), Value::numeric_scaled(1000, 2),
         Value::boolean(false), Value::float_value(2.5), Value::text_value("x")},
        {Value::integer(3), Value::text_value("O'Brien"), Value::null(), Value::null(),
         Value::float_value(0.0), Value::text_value("")},
        {Value::integer(0), Value::text_value(""), Value::numeric_scaled(0, 2),
         Value::boolean(false), Value::null(), Value::null()},
    };
}

// The ids of the rows the statement's WHERE selects, or the compile error.
std::string selected_ids(const std::string& statement) {
    // Compiles the WHERE once and tries it on each row. Ids come out in the order of sample_rows,
    // so 0 is last in the lists below.
    const TableDef table = sample_table();
    auto predicates = compile_where(statement, table);
    // A compile error becomes part of the returned text, so one table of cases can cover both ids
    // and messages.
    if (!predicates) return "error: " + predicates.error();
    std::string out;
    for (const auto& row : sample_rows()) {
        if (!row_matches_predicates(row, table, *predicates)) continue;
        if (!out.empty()) out += ",";
        out += std::to_string(row[0].int_val);
    }
    return out;
}

TEST(Where, SelectsRows) {
    // A row is selected only when the condition is true, not when it is unknown. NULL notes
    // therefore drop out of NOT LIKE and NOT IN, and id NOT IN (1, NULL) selects nothing, because
    // comparing with the NULL item is never false. Values compare by amount and not by spelling:
    // 12.5 finds 12.50, and id 0 equals price 0.00. Keywords and semicolons inside quotes, as in
    // 'somewhere else' and 'a;b', must not begin or end the clause, and a trailing ORDER BY is not
    // part of it.
    const struct {
        const char* statement;
        const char* ids;
    } cases[] = {
        {"UPDATE t SET id = 1", "1,2,3,0"},
        {"DELETE FROM t WHERE id = 2", "2"},
        {"SELECT * FROM t WHERE id = 1 ORDER BY name", "1"},
        {"DELETE FROM t WHERE id = 1;", "1"},
        {"DELETE FROM t WHERE id = 1 AND name = 'x' OR id = 3", "3"},
        {"DELETE FROM t WHERE id = 3 OR id = 1 AND name = 'x'", "3"},
        {"DELETE FROM t WHERE id BETWEEN 1 AND 2 AND flag = true", "1"},
        {"DELETE FROM t WHERE name = 'O''Brien'", "3"},
        {"DELETE FROM t WHERE t.Price >= 10", "1,2"},
        {"DELETE FROM t WHERE id IN (1, 3)", "1,3"},
        {"DELETE FROM t WHERE name IN ('Ann', 'bob')", "1,2"},
        {"DELETE FROM t WHERE price IN (12.5)", "1"},
        {"DELETE FROM t WHERE flag IN (true)", "1"},
        {"DELETE FROM t WHERE name LIKE '%n%'", "1,3"},
        {"DELETE FROM t WHERE name ILIKE 'b%'", "2"},
        {"DELETE FROM t WHERE name ~ '[A-Z]'", "1,3"},
        {"DELETE FROM t WHERE id <> 2", "1,3,0"},
        {"DELETE FROM t WHERE note IS NULL OR id = 2", "1,2,0"},
        {"DELETE FROM t WHERE note NOT LIKE 'a%'", "2,3"},
        {"DELETE FROM t WHERE note NOT IN ('y')", "2,3"},
        {"DELETE FROM t WHERE id NOT IN (1, NULL)", ""},
        {"DELETE FROM t WHERE id BETWEEN 5 AND 1", ""},
        {"DELETE FROM t WHERE id NOT BETWEEN 1 AND 2", "3,0"},
        {"DELETE FROM t WHERE name = 'x AND y'", ""},
        {"DELETE FROM t WHERE note = NULL", ""},
        {"DELETE FROM t WHERE note <> NULL", ""},
        {"DELETE FROM t WHERE price = NULL", ""},
        {"DELETE FROM t WHERE (id = 1 OR id = 2) AND flag", "1"},
        {"DELETE FROM t WHERE NOT id = 1", "2,3,0"},
        {"DELETE FROM t WHERE nme = 'Ann'", "error: column \"nme\" does not exist"},
        {"DELETE FROM t WHERE id + 1 = 3", "2"},
        {"DELETE FROM t WHERE id = price", "0"},
        {"DELETE FROM t WHERE amount > 1", "1,2"},
        {"DELETE FROM t WHERE flag", "1"},
        {"UPDATE t SET note = 'somewhere else' WHERE id = 2", "2"},
        {"DELETE FROM t WHERE name = 'a;b'", ""},
        {"DELETE FROM t WHERE COALESCE(note, 'none') = 'none'", "1,0"},
        {"DELETE FROM t WHERE COALESCE(note, name) || '!' = 'x!'", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(selected_ids(c.statement), c.ids) << c.statement;
}

TEST(Where, CompilesTheDocumentedShapes) {
    const TableDef table = sample_table();
    // Each predicate records whether OR joins it to the one before, so the flag of the first is
    // false and only price = 3 carries it.
    auto p = compile_where("UPDATE t SET a = 1 WHERE id = 1 AND name = 'b' OR price = 3", table);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 3u);
    EXPECT_FALSE((*p)[0].or_connector);
    EXPECT_FALSE((*p)[1].or_connector);
    EXPECT_TRUE((*p)[2].or_connector);
    // The first AND belongs to the range and the second joins a new condition, so two predicates
    // are expected, not three.
    auto between = compile_where("x WHERE id BETWEEN 1 AND 5 AND name = 'b'", table);
    ASSERT_TRUE(between);
    ASSERT_EQ(between->size(), 2u);
    EXPECT_EQ((*between)[0].op, PredicateOp::Between);
    // Bounds are kept as the written text, not as typed values.
    EXPECT_EQ((*between)[0].low, "1");
    EXPECT_EQ((*between)[0].high, "5");
    auto in = compile_where("x WHERE name IN ('a', 'b')", table);
    ASSERT_TRUE(in);
    EXPECT_EQ((*in)[0].op, PredicateOp::In);
    // IN items keep their quotes at this stage, while the LIKE pattern below is stored without
    // them.
    EXPECT_EQ((*in)[0].items, (std::vector<std::string>{"'a'", "'b'"}));
    auto like = compile_where("x WHERE note LIKE '%x%'", table);
    ASSERT_TRUE(like);
    EXPECT_EQ((*like)[0].op, PredicateOp::Like);
    EXPECT_EQ((*like)[0].literal, "%x%");
    // A WHERE with nothing after it compiles to an empty list and is not an error.
    auto empty = compile_where("DELETE FROM t WHERE ", table);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Where, SplittingHelpers) {
    // The splitter has to pass over the AND of a BETWEEN and the OR inside quotes, which leaves
    // three conditions.
    const auto conditions = split_where_conditions("a = 1 AND b BETWEEN 1 AND 2 OR c = 'x OR y'");
    ASSERT_EQ(conditions.size(), 3u);
    EXPECT_EQ(conditions[1].text, "b BETWEEN 1 AND 2");
    EXPECT_TRUE(conditions[2].or_connector);
    EXPECT_EQ(conditions[2].text, "c = 'x OR y'");
    // The separator is found whatever its case, and the right side loses its outer quotes and has
    // its doubled quote reduced to one.
    const auto [column, literal] = split_condition_at("name LIKE 'it''s%'", " like ");
    EXPECT_EQ(column, "name");
    EXPECT_EQ(literal, "it's%");
    // The trailing comma must not add an empty fourth item.
    const auto [in_column, items] = split_in_condition("id IN (1, 2, 3,)", " IN ");
    EXPECT_EQ(in_column, "id");
    EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "3"}));
    const auto parts = parse_comparison("a = 'x<y'");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->op, PredicateOp::Lt);
    // Everything up to the last dot goes, not just the first qualifier.
    EXPECT_EQ(strip_qualifier("x.y.price"), "price");
}

TEST(PatternMatchers, LikeAndCharacterSets) {
    // The third argument turns on matching without regard to case.
    EXPECT_EQ(like_match("abc", "a%", false), true);
    EXPECT_EQ(like_match("abc", "a_c", false), true);
    EXPECT_EQ(like_match("abc", "A%", false), false);
    EXPECT_EQ(like_match("abc", "A%", true), true);
    EXPECT_EQ(like_match("", "%", false), true);
    // An empty pattern matches only empty text; it is not a wildcard.
    EXPECT_EQ(like_match("a", "", false), false);
    // A backslash escapes the next character, as PostgreSQL's default escape does.
    EXPECT_EQ(like_match("a%", "a\\%", false), true);
    // The escaped % stands for a percent sign only, so the backslash in the text finds nothing to
    // match.
    EXPECT_EQ(like_match("a\\b", "a\\%", false), false);
    // With ! as the escape, the underscore after it is a plain character.
    EXPECT_EQ(like_match("a_c", "a!_c", false, "!"), true);
    // A pattern that ends in its escape character has nothing left to escape. The result is then
    // neither true nor false but unset, so callers must check for it.
    EXPECT_EQ(like_match("a", "a\\", false), std::nullopt);
    // An underscore covers one character, here the two bytes of é, and the case folding below
    // reaches beyond ASCII.
    EXPECT_EQ(like_match("héllo", "h_llo", false), true);
    EXPECT_EQ(like_match("ÉCOLE", "école", true), true);
}

// The leftmost match and its groups: greedy repetition, earlier alternatives first, byte
// offsets across multi-byte characters, a group that took no part left unset.
TEST(RegexFind, MatchesAndGroups) {
    using Span = Regex::Span;
    // Spans are half-open byte offsets into the whole text, even when the search starts later at
    // from.
    struct Case {
        std::string_view text, pattern;
        std::size_t from;
        std::optional<Span> whole, first_group;
    };
    // In xaab the match starts at 1: the alternative a is tried first, fails because b does not
    // follow, and aa then gives the group 1 to 3. In héllo the é takes two bytes, so w sits at
    // byte 7 and the group ö covers 8 to 10. The ^ is tied to the start of the text and not to
    // from, so it finds nothing at offset 1.
    const Case cases[] = {
        {"abc123def45", "\\d+", 0, Span(3, 6), std::nullopt},
        {"abc123def45", "\\d+", 6, Span(9, 11), std::nullopt},
        {"a1b2", "([a-z])(\\d)", 1, Span(2, 4), Span(2, 3)},
        {"xaab", "(a|aa)b", 0, Span(1, 4), Span(1, 3)},
        {"héllo wörld", "w(ö)r", 0, Span(7, 11), Span(8, 10)},
        {"abc", "^b", 1, std::nullopt, std::nullopt},
        {"abc", "(x)?c", 0, Span(2, 3), std::nullopt},
        {"abc", "", 0, Span(0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto regex = Regex::compile(c.pattern, false);
        ASSERT_TRUE(regex) << c.pattern;
        const auto m = regex->find(c.text, c.from);
        ASSERT_EQ(m.has_value(), c.whole.has_value()) << c.pattern;
        // The check above has made sure that both sides agree, so no match here means none was
        // expected, and there are no groups to read.
        if (!m) continue;
        EXPECT_EQ((*m)[0], c.whole) << c.pattern;
        // The size check avoids reading a group that the pattern does not have. A missing group
        // and one that took no part both compare as unset.
        EXPECT_EQ(m->size() > 1 ? (*m)[1] : std::nullopt, c.first_group) << c.pattern;
    }
}

}  // namespace
}  // namespace kivdb::test
