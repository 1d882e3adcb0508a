// Running import plans through the statement entry: the report, the repairs it makes, and the
// data that lands in the engine and survives a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/null_cell.h"
#include "dump_fixtures.h"
#include "migration/migration.h"
#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "unit/persistence/temp_dir.h"

namespace kivdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The engine returns NULL as this marker text within its rows, so expected rows have to name it
// instead of an empty string.
const std::string kNull(kNullCell);

// Expects success but does not stop the test, as a fatal assertion needs a function returning
// void. After a failure the caller compares whatever rows came back.
Rows rows(Engine& engine, const std::string& sql) {
    QueryResult result = execute_sql(engine, sql);
    EXPECT_TRUE(result.ok) << sql << ": " << result.message;
    return result.rows;
}

// The parameters read like a report line, kind first, while MigrationAction starts with sql. The
// fields all take strings, so a swapped order would compile.
MigrationAction action(const char* kind, const char* table, const char* sql) {
    return MigrationAction{sql, table, kind};
}

TEST(MigrationExecution, EmptyList) {
    Engine engine;
    const MigrationReport report = execute_migration(engine, {});
    EXPECT_EQ(report.total, 0u);
    EXPECT_EQ(report.executed, 0u);
    EXPECT_EQ(report.succeeded + report.failed, 0u);
    EXPECT_TRUE(report.errors.empty());
}

// The INSERT is the one failure. The ignored action counts as executed and succeeded although it
// does not run, and the create_index counts as succeeded although its text is no complete
// statement.
TEST(MigrationExecution, FailuresAreCountedAndDescribed) {
    Engine engine;
    const MigrationReport report =
        execute_migration(engine, {action("create_index", "", "CREATE INDEX broken"),
                                   action("create_table", "t", "CREATE TABLE t (a INTEGER)"),
                                   action("insert", "t", "INSERT INTO t (nope) VALUES (1)"),
                                   action("ignored", "t", "DROP TABLE t")});
    EXPECT_EQ(report.total, 4u);
    EXPECT_EQ(report.executed, 4u);
    EXPECT_EQ(report.succeeded, 3u);
    EXPECT_EQ(report.failed, 1u);
    ASSERT_EQ(report.errors.size(), 1u);
    // The expected message comes from running the same statement directly, so the test does not
    // depend on the engine's wording.
    const std::string message = execute_sql(engine, "INSERT INTO t (nope) VALUES (1)").message;
    EXPECT_EQ(report.errors[0], "[insert] t: " + message);
    // The ignored DROP never reached the engine.
    EXPECT_EQ(rows(engine, "SELECT count(*) FROM t"), (Rows{{"0"}}));
}

TEST(MigrationExecution, RepairsAMissingSequenceAndForgivesAnExistingTable) {
    Engine engine;
    // The table is there beforehand, so the create_table action below meets an existing one; the
    // sequences s and u are not.
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE t (a INTEGER)").ok);
    const MigrationReport report =
        execute_migration(engine, {action("set_val", "s", "SELECT SETVAL('s', 42)"),
                                   action("create_table", "t", "CREATE TABLE t (a INTEGER)"),
                                   action("set_val", "u", "SELECT SETVAL('u', 1) FROM t WHERE")});
    EXPECT_EQ(report.succeeded, 2u);
    EXPECT_EQ(report.failed, 1u);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].rfind("[set_val] u: ", 0), 0u) << report.errors[0];
    // The missing sequence was created and the setval applied to it: 42 counts as used, so the
    // next value is 43.
    EXPECT_EQ(rows(engine, "SELECT nextval('s')"), (Rows{{"43"}}));
    // A setval that failed for another reason created nothing.
    EXPECT_FALSE(execute_sql(engine, "SELECT nextval('u')").ok);
}

TEST(MigrationExecution, OnlyTheFirstFiftyFailuresAreDescribed) {
    Engine engine;
    std::vector<MigrationAction> actions;
    for (int i = 0; i < 75; ++i) {
        // The statements all target one missing table, but each action carries its own table
        // label, so the checks below can tell which failures were described.
        actions.push_back(MigrationAction{"INSERT INTO missing VALUES (" + std::to_string(i) + ")",
                                          "missing" + std::to_string(i), "insert"});
    }
    const MigrationReport report = execute_migration(engine, actions);
    EXPECT_EQ(report.failed, 75u);
    // The count goes on to 75 while the list stops at 50, so it holds the failures 0 to 49 in
    // order.
    ASSERT_EQ(report.errors.size(), kMaxMigrationErrors);
    EXPECT_EQ(report.errors.front().rfind("[insert] missing0: ", 0), 0u);
    EXPECT_EQ(report.errors.back().rfind("[insert] missing49: ", 0), 0u);
}

// A dump's rows run many to a statement; a batch with a bad row runs again row by row, so the
// report names that row alone, with the message it gets on its own, and every other row lands.
TEST(MigrationExecution, ABadRowInABatchIsReportedAlone) {
    // The fourth data row repeats id 2. The dump adds the primary key after its rows, as pg_dump
    // does, yet the error is reported for an insert, so the key must be in force by the time the
    // rows go in.
    const std::string dump =
        "CREATE TABLE public.t (\n    id integer NOT NULL,\n    name text\n);\n"
        "COPY public.t (id, name) FROM stdin;\n"
        "1\tone\n2\ttwo\n3\tthree\n2\tagain\n5\tfive\n\\.\n"
        "ALTER TABLE ONLY public.t\n    ADD CONSTRAINT t_pkey PRIMARY KEY (id);\n";
    Engine engine;
    const MigrationPlan plan = parse_migration(kMigrationFromPostgres, dump);
    // data_rows counts rows of the dump and not statements, so batching does not change it.
    ASSERT_EQ(plan.data_rows, 5u);
    const MigrationReport report = execute_migration(engine, plan.statements);
    // Running a batch again row by row must not count its rows twice.
    EXPECT_EQ(report.executed, report.total);
    EXPECT_EQ(report.failed, 1u);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(rows(engine, "SELECT id, name FROM t ORDER BY id"),
              (Rows{{"1", "one"}, {"2", "two"}, {"3", "three"}, {"5", "five"}}));
    // The table already holds id 2, so this single INSERT meets the same conflict as the row did
    // and gives the message to compare with.
    const std::string message =
        execute_sql(engine, "INSERT INTO t (id, name) VALUES (2, 'again')").message;
    EXPECT_EQ(report.errors[0], "[insert] t: " + message);
}

// The whole pg_dump fixture lands with its values intact, is logged, and comes back after a
// restart from the log.
TEST(MigrationExecution, PgDumpLandsAndSurvivesARestart) {
    // Declared outside the inner block so that the directory outlives the first engine.
    TempDir dir;
    {
        // This engine is destroyed at the end of the block, so whatever the second one knows it
        // has read from disk.
        Engine engine;
        // Persistence is attached before the import, as it is the import's statements that must
        // reach the log.
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        const MigrationPlan plan = parse_migration(kMigrationFromPostgres, kPgDumpFixture);
        const MigrationReport report = execute_migration(engine, plan.statements);
        EXPECT_EQ(report.total, plan.statements.size());
        EXPECT_EQ(report.failed, 0u) << (report.errors.empty() ? "" : report.errors[0]);
        // The log is flushed before the engine goes away, so the restart finds the whole import.
        ASSERT_TRUE(flush_log(engine).ok());
    }
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    // Row 2 has t in zip and f in active: the first stays text, the second is a boolean. The
    // leading zeros of 00501 show that zip was not read as a number, and the column "Zip" is now
    // found in lower case.
    EXPECT_EQ(rows(engine, "SELECT id, name, score, zip, active FROM users ORDER BY id"),
              (Rows{{"1", "O'Brien", "1.5", "00501", "t"},
                    {"2", "tab\there", kNull, "t", "f"},
                    {"3", "back\\slash", "-2.25", kNull, "t"}}));
    // The view keeps totals above 100, so order 11 with 20.50 is missing.
    EXPECT_EQ(rows(engine, "SELECT id, total FROM big_orders"), (Rows{{"10", "150.00"}}));
    // The dump sets the sequence to 3 as already used, so 4 follows.
    EXPECT_EQ(rows(engine, "SELECT nextval('users_id_seq')"), (Rows{{"4"}}));
    // The foreign key came along: deleting a user takes its orders.
    ASSERT_TRUE(execute_sql(engine, "DELETE FROM users WHERE id = 1").ok);
    // Order 10 belonged to user 1 and went with it; order 11 of user 2 is left.
    EXPECT_EQ(rows(engine, "SELECT count(*) FROM orders"), (Rows{{"1"}}));
}

// The second name contains a quote that MySQL escapes with a backslash. Copied as written, that
// quote would end the literal here and the DROP would follow as SQL, so the value has to be
// decoded and quoted anew.
TEST(MigrationExecution, MysqlValuesCannotEscapeTheirLiterals) {
    Engine engine;
    const MigrationPlan plan = parse_migration(kMigrationFromMysql, kMysqlDumpFixture);
    const MigrationReport report = execute_migration(engine, plan.statements);
    EXPECT_EQ(report.failed, 0u) << (report.errors.empty() ? "" : report.errors[0]);
    // That this query finds the table and all three rows shows the DROP stayed text. The line
    // break and the backslash come back as single characters.
    EXPECT_EQ(rows(engine, "SELECT id, name, active, note FROM users ORDER BY id"),
              (Rows{{"1", "O'Brien", "1", "a, (b)"},
                    {"2", "x');DROP TABLE users;--", "0", "line\nbreak"},
                    {"3", "back\\slash", "1", kNull}}));
}

TEST(MigrationExecution, CsvLandsInTheNamedTable) {
    Engine engine;
    const MigrationPlan plan =
        import_csv_actions("id,name,joined\n1,Ann,2024-01-15\n2,\"Bo, B\",\n", "people");
    const MigrationReport report = execute_migration(engine, plan.statements);
    // The CREATE TABLE and two INSERTs.
    EXPECT_EQ(report.succeeded, 3u);
    // Bo's line ends in a comma, so joined is an empty field and comes back as NULL.
    EXPECT_EQ(rows(engine, "SELECT id, name, joined FROM people ORDER BY id"),
              (Rows{{"1", "Ann", "2024-01-15"}, {"2", "Bo, B", kNull}}));
}

TEST(MigrationExecution, InvalidUtf8BecomesReplacementCharacters) {
    Engine engine;
    // The text holds the COPY escape for octal 377, the byte 0xFF, which cannot occur in UTF-8.
    // The three bytes expected below are U+FFFD, and the x and y around it are kept.
    const MigrationPlan plan = parse_migration(
        kMigrationFromPostgres, "CREATE TABLE t (a text);\nCOPY t (a) FROM stdin;\nx\\377y\n\\.\n");
    EXPECT_EQ(execute_migration(engine, plan.statements).failed, 0u);
    EXPECT_EQ(rows(engine, "SELECT a FROM t"), (Rows{{"x\xEF\xBF\xBDy"}}));
}

}  // namespace
}  // namespace kivdb::test
