// QueryResult builders.
#include "core/query_result.h"

#include <gtest/gtest.h>

namespace kivdb::test {

TEST(QueryResult, Builders) {
    auto i = QueryResult::single_int("n", -5);
    EXPECT_EQ(i.rows.at(0).at(0), "-5");
    EXPECT_EQ(i.message, "SELECT 1");
    EXPECT_EQ(i.columns.at(0).oid, 23);

    auto e = QueryResult::empty_with_columns({{"a", 25, ValueType::Text}, {"b", 23, ValueType::Integer}});
    EXPECT_TRUE(e.has_rows);
    EXPECT_TRUE(e.rows.empty());
    EXPECT_EQ(e.message, "SELECT 0");

    auto c = QueryResult::command("INSERT 0 3", 3);
    EXPECT_FALSE(c.has_rows);
    EXPECT_TRUE(c.ok);

    EXPECT_FALSE(QueryResult::error("").ok);
}

// Doors add the severity, so a message passed along from an evaluator's error text never
// carries its own "ERROR: " (clients would show "ERROR:  ERROR: ...").
TEST(QueryResult, ErrorMessagesCarryNoSeverityPrefix) {
    EXPECT_EQ(QueryResult::error("ERROR: integer out of range").message, "integer out of range");
    EXPECT_EQ(QueryResult::error("ERROR: ERROR: x", "22003").message, "x");
    EXPECT_EQ(QueryResult::error("[PERSIST] ERROR: kept").message, "[PERSIST] ERROR: kept");
}

}  // namespace kivdb::test
