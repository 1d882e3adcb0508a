// Table constraints (deferrable keys too), column defaults, declared lengths, OWNED BY links and
// descriptions survive checkpoints: the re-logged statements rebuild
// them over the rows the checkpoint loads.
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

// Run in order, since later statements need earlier ones: parent before the keys that refer to it,
// late before its sequence's owner and descriptions. pair_pk is added to a table that already has
// a row, and the doubled quotes check that literals are quoted again when written back.
const char* const kSchema[] = {
    "CREATE TABLE parent (id INTEGER PRIMARY KEY, code VARCHAR(5) UNIQUE NOT NULL)",
    "CREATE TABLE child (a INTEGER, b INTEGER, pid INTEGER, qty INTEGER DEFAULT 7, "
    "note TEXT DEFAULT 'it''s', CONSTRAINT child_pk PRIMARY KEY (a, b), "
    "CONSTRAINT qty_positive CHECK (qty > 0), "
    "CONSTRAINT child_parent FOREIGN KEY (pid) REFERENCES parent(id) ON DELETE CASCADE)",
    "CREATE TABLE pair (x INTEGER, y INTEGER, CONSTRAINT pair_xy UNIQUE (x, y))",
    "INSERT INTO parent VALUES (1, 'aa'), (2, 'bb')",
    "INSERT INTO child (a, b, pid) VALUES (1, 1, 1), (1, 2, 2)",
    "INSERT INTO pair VALUES (1, 1)",
    "ALTER TABLE pair ADD CONSTRAINT pair_pk PRIMARY KEY (x)",
    "CREATE TABLE late (id INTEGER, pid INTEGER, CONSTRAINT late_parent FOREIGN KEY (pid) "
    "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
    "CREATE SEQUENCE late_seq",
    "ALTER SEQUENCE late_seq OWNED BY late.id",
    "COMMENT ON TABLE late IS 'it''s late'",
    "COMMENT ON COLUMN late.pid IS 'the parent'",
};

// The order is part of the expectation: statements are grouped by kind, not by table, with the
// sequence ahead of the OWNED BY that names it. Rows don't appear, as the checkpoint image carries
// them, and neither do parent's inline keys and NOT NULL, which the survival test still finds
// enforced. The default 7 comes back as the quoted literal '7'.
std::vector<std::string> expected_relog() {
    return {
        "CREATE SEQUENCE late_seq START WITH 1 INCREMENT BY 1 MINVALUE 1 MAXVALUE 9223372036854775807",
        "ALTER TABLE child ADD CONSTRAINT child_parent FOREIGN KEY (pid) REFERENCES parent(id) "
        "ON DELETE CASCADE",
        "ALTER TABLE late ADD CONSTRAINT late_parent FOREIGN KEY (pid) REFERENCES parent(id) "
        "DEFERRABLE INITIALLY DEFERRED",
        "ALTER TABLE child ADD CONSTRAINT child_pk PRIMARY KEY (a, b)",
        "ALTER TABLE child ADD CONSTRAINT qty_positive CHECK (qty > 0)",
        "ALTER TABLE pair ADD CONSTRAINT pair_xy UNIQUE (x, y)",
        "ALTER TABLE pair ADD CONSTRAINT pair_pk PRIMARY KEY (x)",
        "ALTER TABLE child ALTER COLUMN qty SET DEFAULT '7'",
        "ALTER TABLE child ALTER COLUMN note SET DEFAULT 'it''s'",
        "ALTER TABLE parent ALTER COLUMN code TYPE VARCHAR(5)",
        "ALTER SEQUENCE late_seq OWNED BY late.id",
        "COMMENT ON TABLE late IS 'it''s late'",
        "COMMENT ON COLUMN late.pid IS 'the parent'",
    };
}

// Gives a fixed word on success, so a statement that should have been refused shows up as a
// mismatch in the comparison. The statement really runs, and if accepted its effects stay.
std::string refusal(Engine& engine, const char* sql) {
    QueryResult r = execute_sql(engine, sql);
    return r.ok ? "accepted" : r.message;
}

}  // namespace

// Works on an engine without a data directory, so it checks the written texts alone, apart from
// any checkpoint or replay.
TEST(Relog, WritesOneStatementPerConstraintAndDefault) {
    Engine engine;
    for (const char* sql : kSchema) ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
    EXPECT_EQ(relog_schema_objects(engine), expected_relog());
}

// The first engine gets its schema from the statements, the second from the image and the
// re-logged texts, the third from what the second wrote. The second round shows that rebuilt
// objects can themselves be re-logged without loss. Each engine is destroyed before the next one
// attaches to the same directory.
TEST(Relog, ConstraintsAndDefaultsSurviveTwoCheckpoints) {
    TempDir dir;
    {
        auto engine = attached(dir);
        for (const char* sql : kSchema) ASSERT_TRUE(execute_sql(*engine, sql).ok) << sql;
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    {
        auto engine = attached(dir);
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    auto engine = attached(dir);
    // Every re-logged statement replayed: the records read back as they were written.
    EXPECT_EQ(relog_schema_objects(*engine), expected_relog());
    // Whole messages are compared, so a constraint rebuilt under another name fails too. In the
    // qty case the failing row ends in it's, which shows that note's default was filled in before
    // the check ran. The last row breaks both pair_pk and pair_xy, and the primary key is the one
    // reported.
    const struct {
        const char* sql;
        const char* message;
    } refused[] = {
        {"INSERT INTO parent VALUES (1, 'cc')", "duplicate key value violates unique constraint \"parent_pkey\"\nDETAIL:  Key (id)=(1) already exists."},
        {"INSERT INTO parent VALUES (3, NULL)", "null value in column \"code\" of relation \"parent\" violates not-null constraint\nDETAIL:  Failing row contains (3, null)."},
        {"INSERT INTO parent VALUES (3, 'longer')", "value too long for type character varying(5)"},
        {"INSERT INTO parent VALUES (3, 'aa')", "duplicate key value violates unique constraint \"parent_code_key\"\nDETAIL:  Key (code)=(aa) already exists."},
        {"INSERT INTO child (a, b, pid) VALUES (1, 1, 1)", "duplicate key value violates unique constraint \"child_pk\"\nDETAIL:  Key (a, b)=(1, 1) already exists."},
        {"INSERT INTO child (a, b, pid, qty) VALUES (5, 5, 1, 0)",
         "new row for relation \"child\" violates check constraint \"qty_positive\"\nDETAIL:  Failing row contains (5, 5, 1, 0, it's)."},
        {"INSERT INTO child (a, b, pid) VALUES (6, 6, 99)",
         "insert or update on table \"child\" violates foreign key constraint \"child_parent\"\nDETAIL:  Key (pid)=(99) is not present in table \"parent\"."},
        {"INSERT INTO pair VALUES (1, 1)", "duplicate key value violates unique constraint \"pair_pk\"\nDETAIL:  Key (x)=(1) already exists."},
    };
    for (const auto& c : refused) EXPECT_EQ(refusal(*engine, c.sql), c.message) << c.sql;

    // Leaves out qty and note so that both defaults have to supply them. It also adds a second
    // child of parent 1 for the cascade check at the end.
    ASSERT_TRUE(execute_sql(*engine, "INSERT INTO child (a, b, pid) VALUES (7, 7, 1)").ok);
    QueryResult defaults = execute_sql(*engine, "SELECT qty, note FROM child WHERE a = 7");
    ASSERT_TRUE(defaults.ok) << defaults.message;
    EXPECT_EQ(defaults.rows, (std::vector<ResultRow>{{"7", "it's"}}));

    // The deferred key still waits for COMMIT, and a violation there rolls everything back.
    ASSERT_TRUE(execute_sql(*engine, "BEGIN").ok);
    // Parent 99 doesn't exist, yet the insert succeeds: the key was re-logged with INITIALLY
    // DEFERRED and is checked only at COMMIT.
    ASSERT_TRUE(execute_sql(*engine, "INSERT INTO late VALUES (1, 99)").ok);
    EXPECT_EQ(refusal(*engine, "COMMIT"),
              "insert or update on table \"late\" violates foreign key constraint \"late_parent\"\nDETAIL:  "
              "Key (pid)=(99) is not present in table \"parent\".");
    EXPECT_EQ(execute_sql(*engine, "SELECT count(*) FROM late").rows, (std::vector<ResultRow>{{"0"}}));

    ASSERT_TRUE(execute_sql(*engine, "DELETE FROM parent WHERE id = 2").ok);
    QueryResult left = execute_sql(*engine, "SELECT a, b FROM child ORDER BY a, b");
    // Child (1, 2) had pid 2 and went with its parent through ON DELETE CASCADE; the two rows left
    // both have pid 1. None of the refused inserts above left a row either.
    EXPECT_EQ(left.rows, (std::vector<ResultRow>{{"1", "1"}, {"7", "7"}}));
}

}  // namespace kivdb::test
