// REFRESH MATERIALIZED VIEW replaces the storage table's rows without leaving dead slots.
#include <gtest/gtest.h>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Creates a materialized view over a two-row table, refreshes it twice, adds a row, refreshes
// again and then inspects `_mv_m`, the table that stores its rows.
TEST(MaterializedViewRefresh, LeavesNoDeadSlots) {
    Engine engine;
    for (const char* sql : {"CREATE TABLE s (a INTEGER)", "INSERT INTO s VALUES (1), (2)",
                            "CREATE MATERIALIZED VIEW m AS SELECT a FROM s",
                            "REFRESH MATERIALIZED VIEW m", "REFRESH MATERIALIZED VIEW m",
                            "INSERT INTO s VALUES (3)", "REFRESH MATERIALIZED VIEW m"}) {
        const QueryResult r = execute_sql(engine, sql);
        ASSERT_TRUE(r.ok) << sql << ": " << r.message;
    }
    const auto table = find_table_index(engine.store(), "_mv_m");
    ASSERT_TRUE(table.has_value());
    // The row list also counts dead slots, so 3 here together with 3 live rows shows that the
    // earlier contents left nothing behind.
    EXPECT_EQ(engine.store().rows[*table].size(), 3u);
    EXPECT_EQ(engine.store().tables[*table].live_rows, 3u);
}

}  // namespace
}  // namespace kivdb::test
