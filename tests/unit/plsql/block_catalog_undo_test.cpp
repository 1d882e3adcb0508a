// A procedural block that fails inside a transaction puts back the objects its statements
// created or dropped, while the transaction keeps what came before the block; memory and the
// log agree after a restart. (Through psql such a block, with its inner semicolons, runs in a
// session of its own, so this case lives here rather than in a script.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

std::vector<std::string> public_tables(Engine& engine) {
    const QueryResult r = execute_sql(
        engine,
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
        "ORDER BY table_name");
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> names;
    for (const ResultRow& row : r.rows) names.push_back(row.front());
    return names;
}

TEST(BlockCatalogUndo, FailedBlockInsideATransactionUndoesItsObjectsOnly) {
    TempDir dir;
    const std::vector<std::string> expected = {"before_block", "stays"};
    {
        auto engine = attached(dir);
        for (const char* sql : {"CREATE TABLE stays (id INTEGER)", "INSERT INTO stays VALUES (7)",
                                "BEGIN", "CREATE TABLE before_block (id INTEGER)"}) {
            ASSERT_TRUE(execute_sql(*engine, sql).ok) << sql;
        }
        const QueryResult failed =
            execute_sql(*engine,
                        "DO $$ BEGIN CREATE TABLE in_block (id INTEGER); DROP TABLE stays; "
                        "RAISE_APPLICATION_ERROR(-20005, 'stop'); END $$");
        EXPECT_EQ(failed.message, "ORA-20005: stop");
        EXPECT_EQ(public_tables(*engine), expected);
        ASSERT_TRUE(execute_sql(*engine, "COMMIT").ok);
    }
    auto engine = attached(dir);
    EXPECT_EQ(public_tables(*engine), expected);
    const QueryResult rows = execute_sql(*engine, "SELECT id FROM stays");
    ASSERT_EQ(rows.rows.size(), 1U);
    EXPECT_EQ(rows.rows[0][0], "7");
}

}  // namespace
}  // namespace kivdb::test
