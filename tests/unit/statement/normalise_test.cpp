// Normalisation of statement texts: line breaks and comments, casts, EXEC, empty statements
// and the expansion of an IN subquery.
#include "statement/normalise.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

struct TextCase {
    std::string_view input;
    std::string_view expected;
};

// Answers every SELECT with the rows it was given, and records what it was asked.
class FakeSelect : public StatementModule {
  public:
    FakeSelect(std::vector<ResultRow> rows, bool fails) : rows_(std::move(rows)), fails_(fails) {}
    std::string name() const override { return "fake select"; }
    std::string version() const override { return "1"; }
    QueryResult execute(Engine& /*engine*/, std::string_view statement,
                        StatementLog* /*log*/) override {
        asked.emplace_back(statement);
        if (fails_) return QueryResult::error("relation \"u\" does not exist");
        return QueryResult::rowset({{"c", 25, ValueType::Text}}, rows_);
    }
    std::vector<std::string> asked;

  private:
    std::vector<ResultRow> rows_;
    bool fails_;
};

// An engine whose SELECTs are answered by a FakeSelect; returns the fake for inspection.
FakeSelect* with_fake_select(Engine& engine, std::vector<ResultRow> rows, bool fails = false) {
    auto fake = std::make_unique<FakeSelect>(std::move(rows), fails);
    FakeSelect* seen = fake.get();
    engine.module_registry.register_module(std::move(fake), {"SELECT"});
    return seen;
}

}  // namespace

TEST(Normalise, CastsBecomeCastExpressions) {
    const TextCase cases[] = {
        {"SELECT '5'::int", "SELECT CAST('5' AS int)"},
        {"SELECT a::text, b::bigint FROM t", "SELECT CAST(a AS text), CAST(b AS bigint) FROM t"},
        {"SELECT x::varchar(10) FROM t", "SELECT CAST(x AS varchar(10)) FROM t"},
        {"SELECT 'a b'::text", "SELECT CAST('a b' AS text)"},
        {"SELECT 'it''s'::text", "SELECT CAST('it''s' AS text)"},
        {"SELECT (a + b)::numeric(10,2)", "SELECT CAST((a + b) AS numeric(10,2))"},
        {"SELECT lower(x)::text", "SELECT CAST(lower(x) AS text)"},
        {"SELECT 1.5::double precision", "SELECT CAST(1.5 AS double precision)"},
        {"SELECT '{1,2}'::int[]", "SELECT CAST('{1,2}' AS int[])"},
        {"SELECT 'a::b'", "SELECT 'a::b'"},
        {"SELECT f(x::int)", "SELECT f(CAST(x AS int))"},
        // A typed literal is cast whole, its type name with it.
        {"SELECT TIMESTAMP '2024-05-01 13:45'::time", "SELECT CAST(TIMESTAMP '2024-05-01 13:45' AS time)"},
        {"SELECT x, date '2024-05-01'::text", "SELECT x, CAST(date '2024-05-01' AS text)"},
        {"SELECT (INTERVAL '1 day')::text, INTERVAL '1 day'::text",
         "SELECT CAST((INTERVAL '1 day') AS text), CAST(INTERVAL '1 day' AS text)"},
        {"SELECT mydate '1'::int", "SELECT mydate CAST('1' AS int)"},
        // :: binds tighter than any operator, written with blanks or without.
        {"SELECT 1::float8+0.2::float8", "SELECT CAST(1 AS float8)+CAST(0.2 AS float8)"},
        {"SELECT 1 +0.2::float8", "SELECT 1 +CAST(0.2 AS float8)"},
        {"SELECT -t.a::int*2", "SELECT -CAST(t.a AS int)*2"},
        {"SELECT 1e-5::float8, x2e-5::int", "SELECT CAST(1e-5 AS float8), x2e-CAST(5 AS int)"},
        {"SELECT $1::int, a[2]::text, ARRAY[1, 2]::text", "SELECT CAST($1 AS int), CAST(a[2] AS text), CAST(ARRAY[1, 2] AS text)"},
        {"SELECT (ARRAY[3,4])[2]::text, f(x)[1]::int", "SELECT CAST((ARRAY[3,4])[2] AS text), CAST(f(x)[1] AS int)"},
        // Quoted names are cast whole and never read for casts.
        {"SELECT t.\"Col\"::text, \"a\"\"b\"::int", "SELECT CAST(t.\"Col\" AS text), CAST(\"a\"\"b\" AS int)"},
        {"SELECT \"a::b\", \"it's\"::text", "SELECT \"a::b\", CAST(\"it's\" AS text)"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(rewrite_casts(c.input), c.expected) << c.input;
}

TEST(Normalise, LineBreaksAndCommentsBecomeBlanksOutsideQuotes) {
    const TextCase cases[] = {
        {"SELECT\t1\nFROM\r t", "SELECT 1 FROM  t"},
        {"SELECT 'a\tb'", "SELECT 'a\tb'"},
        {"SELECT 1 -- note\nFROM t", "SELECT 1   FROM t"},
        {"SELECT /* a /* nested */ b */ 1", "SELECT   1"},
        {"SELECT '--not a comment'", "SELECT '--not a comment'"},
        {"CREATE FUNCTION f() AS $$\n-- body\n$$", "CREATE FUNCTION f() AS $$\n-- body\n$$"},
        {"SELECT 1 --", "SELECT 1  "},
        {"SELECT a-b/c, $1 $ x\t", "SELECT a-b/c, $1 $ x "},
        {"SELECT $q$\t$q$\t'", "SELECT $q$\t$q$ '"},
        {"SELECT \"a\tb\"\r\n'c\nd", "SELECT \"a\tb\"  'c\nd"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(normalise_control_characters(c.input), c.expected) << c.input;
    }
}

TEST(Normalise, StatementTextIsTrimmedAndRewritten) {
    Engine engine;
    const TextCase cases[] = {
        {"  DELETE FROM t;;  ", "DELETE FROM t"},
        {"EXEC p(1)", "EXECUTE p(1)"},
        {"exec p(1)", "EXECUTE p(1)"},
        {"EXECUTE p", "EXECUTE p"},
        {"SELECT x::int;", "SELECT CAST(x AS int)"},
        {"CREATE FUNCTION f() AS $$ SELECT x::int $$",
         "CREATE FUNCTION f() AS $$ SELECT x::int $$"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(normalise_statement(engine, c.input).value_or("<empty>"), c.expected) << c.input;
    }
    EXPECT_FALSE(normalise_statement(engine, ";;;").has_value());
    EXPECT_FALSE(normalise_statement(engine, "  \t\n ").has_value());
    EXPECT_FALSE(normalise_statement(engine, "-- only a comment").has_value());
}

TEST(Normalise, EmptyStatementAnswersEmpty) {
    Engine engine;
    for (std::string_view text : {";;;", "   ", ""}) {
        const QueryResult result = execute_sql(engine, text);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, "EMPTY");
        EXPECT_FALSE(result.has_rows);
    }
}

TEST(Normalise, InSubqueryIsReplacedByItsValues) {
    Engine engine;
    FakeSelect* select = with_fake_select(engine, {{"1"}, {std::string(kNullCell)}, {"O'Hara"}});
    EXPECT_EQ(expand_in_subquery(engine, "DELETE FROM t WHERE b IN (SELECT c FROM u)"),
              "DELETE FROM t WHERE b IN ('1', NULL, 'O''Hara')");
    ASSERT_EQ(select->asked.size(), 1U);
    EXPECT_EQ(select->asked[0], "SELECT c FROM u");

    // The whole path: the DELETE reaches its handler with the list in place and removes the
    // one row the list names.
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE t (b TEXT)").ok);
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO t VALUES ('O''Hara'), ('x')").ok);
    const QueryResult result =
        execute_sql(engine, "DELETE FROM t WHERE b IN ( select c FROM u WHERE d = ')' );");
    EXPECT_EQ(result.message, "DELETE 1");
}

TEST(Normalise, InSubqueryThatCannotBeExpandedIsKept) {
    Engine engine;
    with_fake_select(engine, {});
    // No rows: NOT IN over them holds, which no literal list says; the statement keeps them.
    const std::string empty = "DELETE FROM t WHERE b NOT IN (SELECT c FROM u)";
    EXPECT_EQ(expand_in_subquery(engine, empty), empty);
    // Only the first IN is looked at; a plain list there stops the expansion.
    const std::string lists = "DELETE FROM t WHERE a IN (1, 2) AND b IN (SELECT c FROM u)";
    EXPECT_EQ(expand_in_subquery(engine, lists), lists);
    // Bodies and queries stored for later keep their subqueries.
    const std::string view = "CREATE VIEW v AS SELECT * FROM t WHERE b IN (SELECT c FROM u)";
    EXPECT_EQ(expand_in_subquery(engine, view), view);
    const std::string quoted = "DELETE FROM t WHERE b = ' IN (SELECT c FROM u)'";
    EXPECT_EQ(expand_in_subquery(engine, quoted), quoted);

    Engine failing;
    with_fake_select(failing, {}, /*fails=*/true);
    const std::string text = "DELETE FROM t WHERE b IN (SELECT c FROM u)";
    EXPECT_EQ(expand_in_subquery(failing, text), text);
}

TEST(Normalise, DeeplyNestedSubqueriesStopAtTheDepthLimit) {
    Engine engine;
    std::string text = "SELECT 1";
    for (int i = 0; i < 200; ++i) text = "SELECT a FROM t WHERE a IN (" + text + ")";
    const QueryResult result = execute_sql(engine, "DELETE FROM t WHERE a IN (" + text + ")");
    // The statement reaches its handler, which answers for the missing table.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Table 't' not found");
    EXPECT_TRUE(engine.statement().nesting.frames.empty());
}

}  // namespace kivdb::test
