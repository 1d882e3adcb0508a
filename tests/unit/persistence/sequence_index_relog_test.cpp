// Sequences and indexes survive checkpoints: the re-logged statements re-create them, and a
// sequence comes back where it stood, so no value it handed out is handed out again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "attached_engine.h"
#include "persistence/engine_persistence.h"
#include "persistence/relog_registry.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

// Checks that the statements written for indexes and sequences rebuild them, first on an engine
// attached to no directory and then across two checkpoints on disk. Both tests run this schema and
// compare relog_schema_objects with expected_relog, text for text and in the same order. The
// schema draws twice from one sequence and renames an indexed column, so the expected statements
// are not simply the ones run.
const char* const kSchema[] = {
    "CREATE TABLE t (a INTEGER, b TEXT, name TEXT)",
    "INSERT INTO t VALUES (1, 'x', 'Ann'), (2, 'y', 'Bob')",
    "CREATE INDEX t_ab ON t (a DESC NULLS LAST, b)",
    "CREATE INDEX t_lower ON t (lower(name))",
    "CREATE UNIQUE INDEX t_b ON t (b)",
    "CREATE UNIQUE INDEX t_expr ON t (upper(b))",
    "ALTER TABLE t RENAME COLUMN b TO code",
    "CREATE BITMAP INDEX t_bm ON T(Name)",
    "CREATE SEQUENCE fresh START WITH 5",
    "CREATE SEQUENCE used START WITH 10 INCREMENT BY -3 MINVALUE -20 MAXVALUE 50 CYCLE",
    "SELECT nextval('used')",
    "SELECT nextval('used')",
};

std::vector<std::string> expected_relog() {
    // Only used gets a SETVAL: its two draws gave 10 and 7, so 7 is the position to restore and
    // the next draw is 4. Nothing was drawn from fresh, so its START WITH 5 is enough. Keep the
    // order, because a test below replaces entry 2 by index.
    return {
        "CREATE SEQUENCE fresh START WITH 5 INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807",
        "CREATE SEQUENCE used START WITH 10 INCREMENT BY -3 MINVALUE -20 MAXVALUE 50 CYCLE",
        "SELECT SETVAL('used', 7)",
        "CREATE INDEX \"t_ab\" ON \"t\" (\"a\" desc nulls last, \"code\")",
        "CREATE INDEX \"t_lower\" ON \"t\" (lower(name))",
        "CREATE UNIQUE INDEX \"t_b\" ON \"t\" (\"code\")",
        "CREATE UNIQUE INDEX \"t_expr\" ON \"t\" (upper(b))",
        "CREATE BITMAP INDEX t_bm ON t(name)",
    };
}

// Flattens a result to one string: the message on failure, "ok" when there is no first cell, else
// that cell.
std::string answer(Engine& engine, const char* sql) {
    QueryResult r = execute_sql(engine, sql);
    if (!r.ok) return r.message;
    return r.rows.empty() || r.rows[0].empty() ? "ok" : r.rows[0][0];
}

}  // namespace

TEST(SequenceIndexRelog, WritesIndexesAsIndexesAndSequencesWithTheirPosition) {
    Engine engine;
    for (const char* sql : kSchema) ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
    EXPECT_EQ(relog_schema_objects(engine), expected_relog());
}

TEST(SequenceIndexRelog, RecordsAndPositionsSurviveTwoCheckpoints) {
    TempDir dir;
    {
        auto engine = attached(dir);
        for (const char* sql : kSchema) ASSERT_TRUE(execute_sql(*engine, sql).ok) << sql;
        ASSERT_TRUE(checkpoint_now(*engine).ok());
        // Drawn after the checkpoint: only the log knows of it.
        EXPECT_EQ(answer(*engine, "SELECT nextval('used')"), "4");
    }
    {
        auto engine = attached(dir);
        // Takes in the draw of 4 replayed from the log, so the last engine has to find it in the
        // checkpoint.
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    auto engine = attached(dir);
    std::vector<std::string> expected = expected_relog();
    expected[2] = "SELECT SETVAL('used', 4)";
    EXPECT_EQ(relog_schema_objects(*engine), expected);
    EXPECT_EQ(answer(*engine, "SELECT nextval('used')"), "1");
    EXPECT_EQ(answer(*engine, "SELECT nextval('fresh')"), "5");
    // Row 1 already holds 'x'. The error names the column code, so the recovered index enforces
    // uniqueness under the new name.
    EXPECT_EQ(answer(*engine, "INSERT INTO t VALUES (3, 'x', 'Cy')"),
              "duplicate key value violates unique constraint \"t_b\"\nDETAIL:  Key (code)=(x) already exists.");
    EXPECT_EQ(answer(*engine, "INSERT INTO t VALUES (3, 'X', 'Cy')"), "ok");
}

}  // namespace kivdb::test
