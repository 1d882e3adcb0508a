// What of a dump may run: plain rows of literals, views over queries, setval to an integer.
#include "migration/dump_statement_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "migration/migration.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// An item is one value of a VALUES list. Numbers, keywords in either case and quoted strings with
// casts pass; a call, a subquery or an operator does not, since the engine would have to evaluate
// it. A cast may carry numbers in parentheses, so 'x'::regclass(1) passes while 'x'::f(a) fails on
// its argument. In 'a'' the doubled quote stands for a quote character, which leaves the string
// open.
TEST(DumpStatementCheck, LiteralsAndWhatIsNotOne) {
    const struct {
        const char* item;
        bool literal;
    } cases[] = {
        {"42", true},
        {"-12.5e3", true},
        {"NULL", true},
        {"default", true},
        {"TRUE", true},
        {"'O''Brien'", true},
        {"E'it\\'s'", true},
        {"'{a,b}'::text[]", true},
        {"'12.50'::numeric(10,2)", true},
        {"'2024-01-01 10:00'::timestamp without time zone", true},
        {"'x'::character varying::text", true},
        {"nextval('s')", false},
        {"(SELECT 1)", false},
        {"1 + 1", false},
        {"'a' || 'b'", false},
        {"'x'::regclass(1)", true},
        {"'x'::f(a)", false},
        {"'never closed", false},
        {"'a''", false},
        {"abc", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_dump_literal(c.item), c.literal) << c.item;
}

// The kind selects the rule, and the text must then match it: a DELETE labelled insert is refused,
// and so is a CREATE TABLE labelled create_view. A closing semicolon is accepted, a second
// statement after it is not. In the SETVAL case with s'' the doubled quote keeps the DROP inside
// the string, and the text is refused all the same.
TEST(DumpStatementCheck, StatementsByKind) {
    const struct {
        const char* kind;
        const char* sql;
        bool refused;
    } cases[] = {
        {"insert", "INSERT INTO public.\"T x\" (a, \"B\") VALUES (1, 'x'), (DEFAULT, NULL);", false},
        {"insert", "insert into t values (1)", false},
        {"insert", "INSERT INTO t SELECT * FROM u", true},
        {"insert", "INSERT INTO t VALUES (1); DROP TABLE t", true},
        {"insert", "INSERT INTO t VALUES (pg_sleep(10))", true},
        {"insert", "INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING", true},
        {"insert", "INSERT INTO t VALUES (1) RETURNING *", true},
        {"insert", "DELETE FROM t", true},
        {"create_view", "CREATE VIEW v AS SELECT 1;", false},
        {"create_view", "CREATE OR REPLACE VIEW public.v (a) AS\n WITH x AS (SELECT 1) SELECT * FROM x;",
         false},
        {"create_view", "CREATE VIEW v AS SELECT 1; DROP TABLE t;", true},
        {"create_view", "CREATE VIEW v AS DELETE FROM t", true},
        {"create_view", "CREATE TABLE v AS SELECT 1", true},
        {"set_val", "SELECT SETVAL('users_id_seq', 42)", false},
        {"set_val", "SELECT SETVAL('s', (SELECT max(id) FROM t))", true},
        {"set_val", "SELECT SETVAL('s''); DROP TABLE t; --', 1)", true},
        {"create_table", "CREATE TABLE IF NOT EXISTS t (a INTEGER)", false},
    };
    for (const auto& c : cases) {
        // An empty optional means the statement may run; otherwise it holds the message for the
        // report.
        const std::optional<std::string> refusal =
            dump_statement_refusal(MigrationAction{c.sql, "t", c.kind});
        EXPECT_EQ(refusal.has_value(), c.refused) << c.sql;
        if (refusal) {
            // rfind from position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(refusal->rfind("dump statement refused: ", 0), 0u) << *refusal;
        }
    }
}

// A refused statement never reaches the engine and is counted and reported as a failure.
TEST(DumpStatementCheck, RefusedStatementsAreReportedNotRun) {
    Engine engine;
    // The table has to exist, or the plain INSERT would fail as well and the counts below would
    // say nothing about the check.
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE t (a INTEGER)").ok);
    const MigrationReport report = execute_migration(
        engine, {MigrationAction{"INSERT INTO t VALUES (1)", "t", "insert"},
                 MigrationAction{"INSERT INTO t SELECT a + 1 FROM t", "t", "insert"},
                 MigrationAction{"INSERT INTO t VALUES (2); DROP TABLE t", "t", "insert"}});
    EXPECT_EQ(report.succeeded, 1u);
    EXPECT_EQ(report.failed, 2u);
    ASSERT_EQ(report.errors.size(), 2u);
    // The report puts kind and table in front of the refusal text, in the same form as for an
    // error from the engine.
    EXPECT_EQ(report.errors[0].rfind("[insert] t: dump statement refused: ", 0), 0u)
        << report.errors[0];
    // Either refused statement would show here had it run: the INSERT from SELECT would add a row
    // with 2, and the DROP would make this query fail.
    const QueryResult rows = execute_sql(engine, "SELECT a FROM t");
    ASSERT_TRUE(rows.ok) << rows.message;
    EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{{"1"}}));
}

}  // namespace
}  // namespace kivdb::test
