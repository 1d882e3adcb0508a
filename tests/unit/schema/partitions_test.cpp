// The partition and shape catalogs that CREATE TABLE fills, and their re-logged forms.
#include "schema/partitions.h"

#include <gtest/gtest.h>

#include "persistence/relog_registry.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Fills the engine's partition and vector shape catalogs through CREATE TABLE, turns them into SQL
// texts, empties them and replays the texts to get the same entries back. Each statement goes
// through a helper that fails the test with the SQL and its message.
void run_ok(Engine& engine, const char* sql) {
    const QueryResult r = execute_sql(engine, sql);
    ASSERT_TRUE(r.ok) << sql << ": " << r.message;
}

TEST(Partitions, CreateTableRecordsAndRelogRebuildsTheCatalogs) {
    Engine engine;
    run_ok(engine, "CREATE TABLE m (id INTEGER, v VECTOR(3)) PARTITION BY RANGE (id)");
    run_ok(engine, "CREATE TABLE m1 PARTITION OF m FOR VALUES FROM (1) TO (10)");
    ASSERT_EQ(engine.partitions.parents.count("m"), 1U);
    ASSERT_EQ(engine.partitions.partitions.size(), 1U);
    ASSERT_EQ(engine.vector_tensor_columns.size(), 1U);
    EXPECT_EQ(engine.vector_tensor_columns[0].shape, "V:3");

    // The texts must be taken before the catalogs are emptied.
    const std::vector<std::string> texts = relog_schema_objects(engine);
    // Only the catalogs are cleared. The tables stay in the engine, so each replayed text must
    // succeed with m and m1 already there.
    engine.partitions = {};
    engine.vector_tensor_columns.clear();
    for (const std::string& text : texts) run_ok(engine, text.c_str());
    EXPECT_EQ(engine.partitions.parents.at("m").method, "RANGE");
    EXPECT_EQ(engine.partitions.parents.at("m").key, "id");
    ASSERT_EQ(engine.partitions.partitions.size(), 1U);
    EXPECT_EQ(engine.partitions.partitions[0].bound, "FOR VALUES FROM (1) TO (10)");
    ASSERT_EQ(engine.vector_tensor_columns.size(), 1U);
    EXPECT_EQ(engine.vector_tensor_columns[0].shape, "V:3");
}

}  // namespace
}  // namespace kivdb::test
