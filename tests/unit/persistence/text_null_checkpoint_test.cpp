// A stored text 'NULL' and a real NULL stay apart through a checkpoint and the log replayed
// after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attached_engine.h"
#include "core/query_result.h"
#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

std::vector<ResultRow> rows_of(Engine& engine, const char* sql) {
    QueryResult r = execute_sql(engine, sql);
    EXPECT_TRUE(r.ok) << r.message;
    return r.rows;
}

}  // namespace

TEST(TextNull, SurvivesCheckpointAndReplay) {
    TempDir dir;
    {
        auto engine = attached(dir);
        for (const char* sql : {"CREATE TABLE tn (id INTEGER, s TEXT, v VARCHAR(8))",
                                "INSERT INTO tn VALUES (1, 'NULL', NULL), (2, NULL, 'NULL')"}) {
            ASSERT_TRUE(execute_sql(*engine, sql).ok) << sql;
        }
        ASSERT_TRUE(checkpoint_now(*engine).ok());
        // Written after the checkpoint: replayed from the log.
        ASSERT_TRUE(execute_sql(*engine, "INSERT INTO tn VALUES (3, 'null', 'NULL')").ok);
    }
    auto engine = attached(dir);
    const std::string null(kNullCell);
    const std::vector<ResultRow> want = {
        {"1", "NULL", null}, {"2", null, "NULL"}, {"3", "null", "NULL"}};
    EXPECT_EQ(rows_of(*engine, "SELECT id, s, v FROM tn ORDER BY id"), want);
    EXPECT_EQ(rows_of(*engine, "SELECT COUNT(*) FROM tn WHERE s IS NULL OR v IS NULL"),
              (std::vector<ResultRow>{{"2"}}));
}

}  // namespace kivdb::test
