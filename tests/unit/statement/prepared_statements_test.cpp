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
    ASSERT_TRUE(execute_sql(engine, "PREPARE q (int) AS SELECT $1").ok);
    const QueryResult arguments = execute_sql(engine, "EXECUTE q(1");
    EXPECT_EQ(arguments.message, "syntax error at end of input");
    const QueryResult run = execute_sql(engine, "EXECUTE q(')')");
    ASSERT_TRUE(run.ok) << run.message;
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0][0], ")");
}

}  // namespace kivdb::test
