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

}  // namespace kivdb::test
