// Keyed lookups through the PRIMARY KEY structure: hits, misses, stale entries and declines.
#include "query/point_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

void run_ok(Engine& engine, const char* sql) {
    const QueryResult r = execute_sql(engine, sql);
    ASSERT_TRUE(r.ok) << sql << ": " << r.message;
}

TEST(PointIndex, KeyedLookupFollowsWrites) {
    Engine engine;
    run_ok(engine, "CREATE TABLE acc (id INTEGER PRIMARY KEY, owner TEXT, n INTEGER)");
    run_ok(engine, "INSERT INTO acc VALUES (1, 'ann', 5), (2, 'bob', 6)");
    const std::size_t table = *find_table_index(engine.store(), "ACC");

    EXPECT_EQ(probe_key(engine, table, 0, Value::integer(2)).outcome, KeyLookup::Found);
    EXPECT_EQ(probe_key(engine, table, 0, Value::integer(3)).outcome, KeyLookup::Missing);
    // Not a key column: the caller scans.
    EXPECT_EQ(probe_key(engine, table, 2, Value::integer(6)).outcome, KeyLookup::Declined);

    run_ok(engine, "DELETE FROM acc WHERE id = 2");
    EXPECT_NE(probe_key(engine, table, 0, Value::integer(2)).outcome, KeyLookup::Found);
    run_ok(engine, "UPDATE acc SET id = 9 WHERE id = 1");
    EXPECT_NE(probe_key(engine, table, 0, Value::integer(1)).outcome, KeyLookup::Found);
    EXPECT_EQ(probe_key(engine, table, 0, Value::integer(9)).outcome, KeyLookup::Found);

    // A value changed behind the structure's back is never trusted.
    engine.store().rows[table][0].set_value(0, Value::integer(42));
    EXPECT_NE(probe_key(engine, table, 0, Value::integer(9)).outcome, KeyLookup::Found);
}

TEST(PointIndex, PointSelectReadsThroughTheKeyOnly) {
    Engine engine;
    run_ok(engine, "CREATE TABLE acc (id INTEGER PRIMARY KEY, owner TEXT)");
    run_ok(engine, "INSERT INTO acc VALUES (1, 'ann')");
    auto hit = point_select(engine, "acc", "owner", "id", 1);
    ASSERT_TRUE(hit.has_value());
    ASSERT_EQ(hit->rows.size(), 1U);
    EXPECT_EQ(hit->rows[0][0], "ann");
    EXPECT_FALSE(point_select(engine, "acc", "owner", "owner", 1).has_value());
}

// The reader's point read (shared engine lock) answers as the writer's does, bringing a stale
// key structure up to date under its own lock, and declines where the writer's declines.
TEST(PointIndex, SharedPointSelectAnswersAsTheExclusiveOne) {
    Engine engine;
    run_ok(engine, "CREATE TABLE acc (id INTEGER PRIMARY KEY, owner TEXT, n INTEGER)");
    run_ok(engine, "INSERT INTO acc VALUES (1, 'ann', 5), (2, NULL, 6)");
    std::mutex keys_mutex;
    struct Case {
        const char* column;
        const char* key_column;
        std::int64_t key;
    };
    const Case cases[] = {{"owner", "id", 1}, {"owner", "id", 2},  {"n", "id", 3},
                          {"owner", "n", 5},  {"nosuch", "id", 1}, {"owner", "id", -1}};
    for (const Case& c : cases) {
        // The reader first, so it meets the structure before any writer's read has built it.
        const auto shared = shared_point_select(engine, engine.key_indexes, keys_mutex, "acc",
                                                c.column, c.key_column, c.key);
        const auto exclusive = point_select(engine, "acc", c.column, c.key_column, c.key);
        ASSERT_EQ(shared.has_value(), exclusive.has_value()) << c.column << " " << c.key;
        if (shared) {
            EXPECT_EQ(shared->rows, exclusive->rows) << c.column << " " << c.key;
        }
    }
}

}  // namespace
}  // namespace kivdb::test
