// Key structures rebuilt after a restart from a checkpoint find exactly the rows they found
// before it, and the constraints they back still refuse what they refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attached_engine.h"
#include "persistence/engine_persistence.h"
#include "schema/table_constraints.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

void run(Engine& engine, const std::string& sql) {
    const QueryResult result = execute_sql(engine, sql);
    ASSERT_TRUE(result.ok) << sql << ": " << result.message;
}

// Rows at every key's edges: integer limits, NULL and the text 'NULL', empty and multi-byte
// texts; then deletions and key changes, so that the store holds dead rows and moved keys.
void fill(Engine& engine) {
    run(engine, "CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE, a INTEGER, b TEXT)");
    run(engine, "CREATE UNIQUE INDEX t_ab ON t (a, b)");
    std::string insert =
        "INSERT INTO t VALUES (-2147483648, 'low', 0, 'x'), "
        "(2147483647, 'high', 0, 'y'), (-1, 'NULL', -1, ''), "
        "(-2, '', -1, 'NULL'), (-3, 'ключ 🙂', NULL, NULL), (-4, NULL, NULL, NULL)";
    for (int i = 0; i < 300; ++i) {
        const std::string code = i % 9 == 0 ? "NULL" : "'c" + std::to_string(i) + "'";
        insert += ", (" + std::to_string(i) + ", " + code + ", " + std::to_string(i % 7) + ", 'b" +
                  std::to_string(i) + "')";
    }
    run(engine, insert);
    run(engine, "DELETE FROM t WHERE id % 5 = 0 AND id > 0");
    run(engine,
        "UPDATE t SET code = 'moved' || id, id = id + 1000 WHERE id % 11 = 1 AND id BETWEEN 0 AND "
        "999");
}

// What each probe finds: the found row's values, or that nothing was found.
std::vector<std::string> probe(Engine& engine) {
    const std::size_t t = *find_table_index(engine.store(), "t");
    std::vector<std::string> found;
    const auto look = [&](const KeyColumns& columns, const std::vector<Value>& key) {
        const std::optional<std::size_t> row = find_row_by_key(engine, t, columns, key);
        std::string line = row ? "" : "none";
        if (row) {
            for (const Value& v : engine.store().rows[t][*row].copy_values()) {
                line += value_to_text(v) + "|";
            }
        }
        found.push_back(std::move(line));
    };
    for (const std::int64_t id : {-2147483648LL, 2147483647LL, -5LL, -4LL, -1LL}) {
        look({0}, {Value::integer(id)});
    }
    for (int i = 0; i < 1400; ++i) look({0}, {Value::integer(i)});
    for (const char* code :
         {"low", "NULL", "", "ключ 🙂", "c1", "c3", "c9", "moved12", "x"}) {
        look({1}, {Value::text_value(code)});
    }
    look({1}, {Value::null()});
    for (int i = 0; i < 300; ++i) look({1}, {Value::text_value("c" + std::to_string(i))});
    for (int i = 0; i < 300; ++i) {
        look({2, 3}, {Value::integer(i % 7), Value::text_value("b" + std::to_string(i))});
    }
    look({2, 3}, {Value::integer(-1), Value::text_value("")});
    look({2, 3}, {Value::integer(-1), Value::text_value("NULL")});
    look({2, 3}, {Value::null(), Value::null()});
    return found;
}

TEST(CheckpointRestart, KeyStructuresFindWhatTheyFoundBefore) {
    TempDir dir;
    std::vector<std::string> before;
    {
        auto engine = attached(dir);
        fill(*engine);
        before = probe(*engine);
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    Engine engine;
    auto report = attach_persistence(engine, dir.path());
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_TRUE(report->starts_with("Checkpoint loaded")) << *report;
    EXPECT_EQ(probe(engine), before);

    // The constraints refuse after the restart what they refused before it.
    const struct {
        const char* sql;
        bool ok;
    } writes[] = {
        {"INSERT INTO t VALUES (-2147483648, 'new1', 50, 'n1')", false},
        {"INSERT INTO t VALUES (1012, 'new2', 51, 'n2')", false},
        {"INSERT INTO t VALUES (12, 'new3', 52, 'n3')", true},
        {"INSERT INTO t VALUES (5000, 'ключ 🙂', 53, 'n4')", false},
        {"INSERT INTO t VALUES (5001, 'NULL', 54, 'n5')", false},
        {"INSERT INTO t VALUES (5002, NULL, 55, 'n6')", true},
        {"INSERT INTO t VALUES (5003, NULL, 56, 'n7')", true},
        {"INSERT INTO t VALUES (5004, 'new8', 3, 'b3')", false},
        {"INSERT INTO t VALUES (5005, 'new9', 5, 'b5')", true},
        {"INSERT INTO t VALUES (5006, 'new10', NULL, NULL)", true},
    };
    for (const auto& write : writes) {
        const QueryResult result = execute_sql(engine, write.sql);
        EXPECT_EQ(result.ok, write.ok) << write.sql << ": " << result.message;
        if (!write.ok) {
            EXPECT_EQ(result.sqlstate, "23505") << write.sql;
        }
    }
}

}  // namespace
}  // namespace kivdb::test
