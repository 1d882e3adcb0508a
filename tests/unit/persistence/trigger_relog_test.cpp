// Triggers survive checkpoints and restarts, and replay never fires a trigger twice: the
// statements a trigger runs are logged only through the statement that fired it.
#include <gtest/gtest.h>

#include <algorithm>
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

// Checks that triggers are written out with the schema and fire once per change, even when that
// change is replayed from the log. One test inspects the relogged text; the other lets triggers
// fill an audit table, reopens the directory twice and compares the table's contents each time. A
// trigger action logged beside the statement that fired it would show up as a doubled audit row.
void run(Engine& engine, const char* sql) {
    QueryResult r = execute_sql(engine, sql);
    ASSERT_TRUE(r.ok) << sql << ": " << r.message;
}

// Sorts by both columns, so the text does not depend on the order in which the rows were stored.
std::string audit_rows(Engine& engine) {
    QueryResult r = execute_sql(engine, "SELECT id, what FROM audit ORDER BY id, what");
    std::string out;
    for (const ResultRow& row : r.rows) out += row[0] + ":" + row[1] + " ";
    return out;
}

TEST(TriggerRelog, WritesOneCreateTriggerPerTriggerOfALiveTable) {
    Engine engine;
    run(engine, "CREATE TABLE t (id INTEGER)");
    run(engine, "CREATE TABLE gone (id INTEGER)");
    // The table t2 does not exist: creating a trigger does not require its action's target.
    run(engine, "CREATE TRIGGER a AFTER INSERT ON t EXECUTE 'INSERT INTO t2 VALUES (''x'')'");
    run(engine, "CREATE TRIGGER b BEFORE DELETE ON gone EXECUTE DELETE FROM t");
    run(engine, "ALTER TABLE t RENAME TO renamed");
    run(engine, "DROP TABLE gone");
    const std::vector<std::string> texts = relog_schema_objects(engine);
    ASSERT_FALSE(texts.empty());
    // The trigger comes last in the relog and names the table as it is now called, with the
    // doubled quotes of its action kept.
    EXPECT_EQ(texts.back(),
              "CREATE TRIGGER a AFTER INSERT ON renamed EXECUTE 'INSERT INTO t2 VALUES (''x'')'");
    // Trigger b went away with the table gone, so only a is left.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.rfind("CREATE TRIGGER", 0) == 0; }),
              1);
}

TEST(TriggerRelog, TriggersSurviveCheckpointsAndFireOnceAcrossReplay) {
    TempDir dir;
    std::string before;
    {
        auto engine = attached(dir);
        run(*engine, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)");
        run(*engine, "CREATE TABLE audit (id INTEGER, what TEXT)");
        run(*engine, "CREATE TRIGGER ins AFTER INSERT ON items EXECUTE "
                     "'INSERT INTO audit VALUES (NEW.id, ''insert'')'");
        run(*engine, "CREATE TRIGGER del AFTER DELETE ON items EXECUTE "
                     "'INSERT INTO audit VALUES (OLD.id, ''delete'')'");
        // Fires once per row, so this one statement adds two audit rows.
        run(*engine, "INSERT INTO items VALUES (1, 'a'), (2, 'b')");
        ASSERT_TRUE(checkpoint_now(*engine).ok());
        // After the checkpoint: replayed from the fresh log over the checkpoint's rows.
        run(*engine, "DELETE FROM items WHERE id = 1");
        // Covers a trigger fired inside an explicit transaction, whose statements are replayed
        // too.
        run(*engine, "BEGIN");
        run(*engine, "INSERT INTO items VALUES (3, 'c')");
        run(*engine, "COMMIT");
        before = audit_rows(*engine);
        EXPECT_EQ(before, "1:delete 1:insert 2:insert 3:insert ");
    }
    {
        auto engine = attached(dir);
        // Replay runs the DELETE and the INSERT again and their triggers refill the audit table; a
        // second copy of 3:insert would mean the action had been logged as well.
        EXPECT_EQ(audit_rows(*engine), before);
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    auto engine = attached(dir);
    EXPECT_EQ(audit_rows(*engine), before);
    // Shows that the trigger itself came back, not just the rows it wrote: exactly one 2:delete is
    // added.
    run(*engine, "DELETE FROM items WHERE id = 2");
    EXPECT_EQ(audit_rows(*engine), "1:delete 1:insert 2:delete 2:insert 3:insert ");
}

}  // namespace
}  // namespace kivdb::test
