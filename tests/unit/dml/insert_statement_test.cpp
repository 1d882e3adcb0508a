// INSERT parsing: forms, column lists, tuples, ON CONFLICT and RETURNING, and the errors.
#include "dml/insert_statement.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// A failed parse is recorded without stopping the test, and the caller goes on with an empty
// statement. The check is EXPECT because ASSERT can only be used in a function returning void.
// error() is read only behind a test of ok().
InsertStatement parse_ok(std::string_view text) {
    Result<InsertStatement> parsed = parse_insert(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : InsertStatement{};
}

// One statement carries every clause at once. The unquoted T keeps its case, the quoted "b" loses
// its quotes, and the closing semicolon must not end up in the RETURNING text. The second and
// third tuples have no comma between them, and that is accepted.
TEST(InsertStatement, ValuesTuplesAndClauses) {
    InsertStatement s = parse_ok(
        "insert into T(a, \"b\") values (1, 'x, (y)'), (2, f(3, 4)) (3, 'it''s') "
        "ON CONFLICT (a) DO UPDATE SET b = EXCLUDED.b, c = t.c + 1 WHERE t.a > 0 RETURNING a, b;");
    EXPECT_EQ(s.table, "T");
    EXPECT_EQ(s.columns, (std::vector<std::string>{"a", "b"}));
    // ASSERT, because the indexing below would run past the end if fewer tuples came back.
    ASSERT_EQ(s.tuples.size(), 3u);
    EXPECT_EQ(s.tuples[0], (std::vector<std::string_view>{"1", "'x, (y)'"}));
    EXPECT_EQ(s.tuples[1], (std::vector<std::string_view>{"2", "f(3, 4)"}));
    // Items stay as written in the SQL: the outer quotes and the doubled quote are still there,
    // not the value it's.
    EXPECT_EQ(s.tuples[2], (std::vector<std::string_view>{"3", "'it''s'"}));
    ASSERT_TRUE(s.on_conflict);
    EXPECT_EQ(s.on_conflict->target, (std::vector<std::string>{"a"}));
    ASSERT_EQ(s.on_conflict->assignments.size(), 2u);
    EXPECT_EQ(s.on_conflict->assignments[1], (std::pair<std::string, std::string>{"c", "t.c + 1"}));
    EXPECT_EQ(s.on_conflict->where, "t.a > 0");
    EXPECT_EQ(s.returning, "a, b");
}

TEST(InsertStatement, OtherForms) {
    // The "(" after the table name could also open a column list. Here it wraps the query: the
    // outer pair is dropped, columns stays empty, and the ")" inside the string does not close it.
    InsertStatement select = parse_ok("INSERT INTO t (SELECT a FROM s WHERE b = ')')");
    EXPECT_EQ(select.form, InsertForm::Select);
    EXPECT_EQ(select.query, "SELECT a FROM s WHERE b = ')'");
    EXPECT_TRUE(select.columns.empty());

    InsertStatement defaults = parse_ok("INSERT INTO t DEFAULT VALUES RETURNING *");
    EXPECT_EQ(defaults.form, InsertForm::DefaultValues);
    EXPECT_EQ(defaults.returning, "*");

    InsertStatement nothing = parse_ok("INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING");
    ASSERT_TRUE(nothing.on_conflict);
    EXPECT_TRUE(nothing.on_conflict->target.empty());
    EXPECT_FALSE(nothing.on_conflict->do_update);

    // Clause keywords inside a string literal must not start a clause.
    InsertStatement words = parse_ok("INSERT INTO t VALUES ('returning on conflict')");
    EXPECT_FALSE(words.returning);
    EXPECT_FALSE(words.on_conflict);
}

TEST(InsertStatement, TupleItemsCutOnlyAtTheTuplesOwnCommas) {
    using Items = std::vector<std::vector<std::string_view>>;
    // In the tuples column, {{}} is one tuple without items, not an empty list. The E'' case holds
    // a backslash-escaped quote, so its string runs on through "),". In the $$ case the "),(" is
    // string content, which leaves two tuples rather than three.
    const struct {
        std::string_view values;
        Items tuples;
    } cases[] = {
        {"()", {{}}},
        {"( ) ,, (1)", {{}, {"1"}}},
        {"( 1 , 'a,)' ,f(2,(3)) )", {{"1", "'a,)'", "f(2,(3))"}}},
        {"(E'\\'),', \"c,)\")", {{"E'\\'),'", "\"c,)\""}}},
        {"($$a),($$, 2)(3)", {{"$$a),($$", "2"}, {"3"}}},
    };
    for (const auto& c : cases) {
        const std::string text = "INSERT INTO t VALUES " + std::string(c.values);
        EXPECT_EQ(parse_ok(text).tuples, c.tuples) << c.values;
    }
    // A left-out item is where the grammar stops: at the "," or ")" after it.
    const std::pair<std::string_view, std::string_view> left_out[] = {
        {"(1,)", "syntax error at or near \")\""},
        {"(1, 2), (, 3)", "syntax error at or near \",\""},
        {"(1,  ,2)", "syntax error at or near \",\""},
    };
    // "()" is a valid empty tuple, but once a comma appears inside the parentheses an item is
    // required on both sides of it.
    for (const auto& [values, message] : left_out) {
        Result<InsertStatement> parsed = parse_insert("INSERT INTO t VALUES " + std::string(values));
        ASSERT_FALSE(parsed.ok()) << values;
        EXPECT_EQ(parsed.error(), message) << values;
    }
}

TEST(InsertStatement, Errors) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // In the second case the inner "(1)" takes the only ")", so the column list's own "(" is the
    // one left open.
    const Case cases[] = {
        {"INSERT t VALUES (1)", "Missing INTO"},
        {"INSERT INTO t (a VALUES (1)", "Unmatched ("},
        {"INSERT INTO t (a) 1", "Missing VALUES or SELECT"},
        {"INSERT INTO t VALUES (1", "Unmatched ("},
        {"INSERT INTO t VALUES 1", "Malformed VALUES list"},
        {"INSERT INTO t VALUES (1) ON CONFLICT (a) DO SOMETHING",
         "ON CONFLICT: expected DO NOTHING or DO UPDATE SET"},
        {"INSERT INTO t VALUES (1) ON CONFLICT (a) DO UPDATE SET b", "No valid SET assignments"},
    };
    for (const Case& c : cases) {
        Result<InsertStatement> parsed = parse_insert(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace kivdb::test
