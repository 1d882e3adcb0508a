// PREPARE and EXECUTE texts that psql itself cannot send: unbalanced parentheses.
#include "statement/prepared_statements.h"

#include <gtest/gtest.h>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

TEST(PreparedStatements, UnbalancedParenthesesAreRefused) {
    Engine engine;
    const QueryResult type_list = execute_sql(engine, "PREPARE q (int AS SELECT 1");
    EXPECT_EQ(type_list.message, "syntax error at end of input");
    ASSERT_TRUE(execute_sql(engine, "PREPARE q (text) AS SELECT $1").ok);
    const QueryResult arguments = execute_sql(engine, "EXECUTE q(1");
    EXPECT_EQ(arguments.message, "syntax error at end of input");
    const QueryResult run = execute_sql(engine, "EXECUTE q(')')");
    ASSERT_TRUE(run.ok) << run.message;
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0][0], ")");
}

// A declared type types its parameter everywhere, as $1::type would; a value it refuses is
// refused at EXECUTE.
TEST(PreparedStatements, DeclaredTypesTypeTheirParameters) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "PREPARE d (date, int4[]) AS SELECT $1 + 1, $2 || 9").ok);
    const QueryResult run = execute_sql(engine, "EXECUTE d('2024-02-28', '{1,2}')");
    ASSERT_TRUE(run.ok) << run.message;
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0][0], "2024-02-29");
    EXPECT_EQ(run.rows[0][1], "{1,2,9}");
    const QueryResult bad = execute_sql(engine, "EXECUTE d('x', '{1}')");
    EXPECT_FALSE(bad.ok);
    const QueryResult unknown = execute_sql(engine, "PREPARE e (no_such_type) AS SELECT $1");
    EXPECT_EQ(unknown.message, "type \"no_such_type\" does not exist");
}

}  // namespace kivdb::test
