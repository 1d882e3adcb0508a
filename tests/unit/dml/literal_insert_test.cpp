// The literal-row fast path and the all-or-nothing promise of INSERT, read from the table store.
#include <gtest/gtest.h>

#include "dml/insert.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Both steps of the fast path; nothing when the first declines.
std::optional<QueryResult> insert_literal(Engine& engine, std::string_view table,
                                          const std::vector<std::string_view>& values) {
    std::optional<InsertStatement> statement = literal_row_statement(engine, table, values);
    if (!statement) return std::nullopt;
    return insert_literal_row(engine, *statement);
}

const RowList& rows_of(Engine& engine, std::string_view table) {
    return engine.store().rows[*find_table_index(engine.store(), table)];
}

TEST(LiteralInsert, ConvertsNumbersSerialsAndDefaultsLikeInsert) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE t (id SERIAL PRIMARY KEY, n INTEGER NOT NULL, "
                                    "r DOUBLE PRECISION, note TEXT DEFAULT 'none')").ok);
    std::optional<QueryResult> stored = insert_literal(engine, "t", {"NULL", " 7 ", "2.5"});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->message, "INSERT 0 1");
    const RowList& rows = rows_of(engine, "t");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(value_to_text(rows[0].copy_values()[0]), "1");
    EXPECT_EQ(value_to_text(rows[0].copy_values()[1]), "7");
    EXPECT_EQ(value_to_text(rows[0].copy_values()[2]), "2.5");
    EXPECT_EQ(value_to_text(rows[0].copy_values()[3]), "none");

    std::optional<QueryResult> refused = insert_literal(engine, "t", {"1", "8"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "duplicate key value violates unique constraint \"t_pkey\"\n"
                               "DETAIL:  Key (id)=(1) already exists.");

    // Anything but bare literals, too many values or an unknown table is left to INSERT.
    EXPECT_FALSE(insert_literal(engine, "t", {"abc", "1"}));
    EXPECT_FALSE(insert_literal(engine, "t", {"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(insert_literal(engine, "nosuch", {"1"}));
}

TEST(LiteralInsert, FailedStatementLeavesRowsAndCountersAsTheyWere) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE s (id SERIAL, v INTEGER UNIQUE)").ok);
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO s (v) VALUES (1)").ok);
    QueryResult failed = execute_sql(engine, "INSERT INTO s (v) VALUES (2), (3), (1)");
    EXPECT_FALSE(failed.ok);
    const TableDef& def = engine.store().tables[*find_table_index(engine.store(), "s")];
    EXPECT_EQ(rows_of(engine, "s").size(), 1U);
    EXPECT_EQ(def.live_rows, 1U);
    EXPECT_EQ(def.columns[0].next_serial, 2U);
    // The keys of the undone rows are free again.
    EXPECT_TRUE(execute_sql(engine, "INSERT INTO s (v) VALUES (2)").ok);
}

}  // namespace
}  // namespace kivdb::test
