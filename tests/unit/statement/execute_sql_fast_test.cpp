// execute_sql_fast: which texts skip the front of execute_sql, and that every answer, log
// record and undo it gives is execute_sql's.
#include "statement/execute_sql_fast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/engine.h"
#include "statement/execute_sql.h"
#include "unit/statement/logged_engine.h"

namespace kivdb::test {
namespace {

// Holds execute_sql_fast to the behaviour of execute_sql. One test asks has_executor_prefix which
// texts qualify; the other feeds the same statements to two engines with equal starting rows, one
// per road, and after each statement compares the answer, the table contents and the new log
// records. The statements build on each other's rows, so their order matters, and the whole list
// runs once on its own and once inside a transaction that is rolled back.
TEST(ExecuteSqlFast, ExecutorPrefixes) {
    struct Case {
        const char* text;
        bool executor;
    };
    // Qualifying says nothing about validity: the misspelt INSERTX INTO passes, while the correct
    // SELECT 1 does not. A tab after the first word is accepted but a line break is not.
    const Case cases[] = {
        {"select\t1 FROM t", true},        {"SELECT\n1 FROM t", false},
        {" SELECT 1 FROM t", false},       {"INSERTX INTO t VALUES (1)", true},
        {"UPDATEX t SET a = 1", false},    {"DELETE FROM t WHERE a = 1", false},
        {"UPDATE t SET a = 1", true},      {"SELECT 1", false},
        {"insert into t values(1)", true}, {"WITH x AS (SELECT 1) SELECT * FROM x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_executor_prefix(c.text), c.executor) << c.text;
}

// The constraints are there to be broken: n must stay below 100, u and id must be unique, so
// statements can fail on either road.
struct Side : LoggedEngine {
    Side()
        : LoggedEngine({
              "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER CHECK (n < 100), "
              "u INTEGER UNIQUE, b BIGINT NOT NULL DEFAULT 0, note TEXT)",
              "CREATE TABLE s (id SERIAL PRIMARY KEY, v TEXT DEFAULT 'd')",
              "INSERT INTO t VALUES (1, 10, 1, 5, 'one')",
              "INSERT INTO t VALUES (2, NULL, 2, 7, NULL)",
          }) {}
};

// Reads through execute_sql for both engines, so the road under test never vouches for itself.
// ORDER BY keeps the text independent of storage order.
std::string image(Engine& engine) {
    return describe(execute_sql(engine, "SELECT * FROM t ORDER BY id")) +
           describe(execute_sql(engine, "SELECT * FROM s ORDER BY id"));
}

// Statements of every kind the merge replays: the short road's (plain SELECT, UPDATE, INSERT,
// failing ones among them) and texts that normalisation would change.
const char* const kStatements[] = {
    "SELECT n FROM t WHERE id = 1",
    "SELECT note, b FROM t WHERE n IS NULL",
    "SELECT note FROM t WHERE id = 2;",
    "select\tn FROM t WHERE id = 1",
    "SELECT 1",
    "INSERT INTO t VALUES (3, 7, 3, 4, 'three')",
    "INSERT INTO t (id, n, u) VALUES (4, 8, 4)",
    "INSERT INTO t VALUES (1, 7, 9, 4, 'duplicate key')",
    "INSERT INTO t VALUES (5, 700, 5, 4, 'check fails')",
    "INSERTX INTO t VALUES (6, 1, 6, 1, 'x')",
    "INSERT INTO s (v) VALUES ('serial')",
    "INSERT INTO s DEFAULT VALUES",
    "UPDATE t SET n = n * 2 WHERE id = 1",
    "UPDATE t SET n = n + 1 WHERE id = 3",
    "UPDATE t SET n = 500 WHERE id = 1",
    "UPDATE t SET u = 1 WHERE id = 3",
    "UPDATE t SET note = 'a::b -- not a comment' WHERE id = 3",
    "UPDATE t SET b = b + 1 WHERE id IN (SELECT id FROM t WHERE n > 5)",
    "UPDATE t SET note = '5'::text WHERE id = 4;",
    "UPDATE\tt SET n = 1 WHERE id = 4",
    "DELETE FROM t WHERE id = 2",
    "UPDATE s SET v = upper(v) WHERE id = 1",
};

// Both roads from the same start, statement by statement; `in_transaction` wraps them in
// BEGIN ... ROLLBACK, so the undo of every one is checked too.
void compare_roads(bool in_transaction) {
    Side fast;
    Side full;
    // Taken from one side only, as both were built by the same constructor.
    const std::string start = image(full.engine);
    if (in_transaction) {
        ASSERT_TRUE(execute_sql(fast.engine, "BEGIN").ok);
        ASSERT_TRUE(execute_sql(full.engine, "BEGIN").ok);
    }
    // Row 1 shows the chain: n goes from 10 to 20 by n * 2, then n = 500 breaks the CHECK and must
    // leave 20.
    for (const char* sql : kStatements) {
        const std::size_t logged = fast.log.size();
        EXPECT_EQ(describe(execute_sql_fast(fast.engine, sql)),
                  describe(execute_sql(full.engine, sql)))
            << sql;
        EXPECT_EQ(image(fast.engine), image(full.engine)) << sql;
        // Must be an ASSERT: the loop below indexes both logs with one counter and would run past
        // the end of a shorter one.
        ASSERT_EQ(fast.log.size(), full.log.size()) << sql;
        for (std::size_t i = logged; i < fast.log.size(); ++i) {
            EXPECT_EQ(fast.log[i], full.log[i]) << sql;
        }
    }
    // Without a transaction the changes stay, so there is no starting state to return to.
    if (!in_transaction) return;
    ASSERT_TRUE(execute_sql(fast.engine, "ROLLBACK").ok);
    ASSERT_TRUE(execute_sql(full.engine, "ROLLBACK").ok);
    EXPECT_EQ(image(fast.engine), start);
    EXPECT_EQ(image(full.engine), start);
    EXPECT_EQ(fast.log, full.log);
}

TEST(ExecuteSqlFast, AnswersLogsAndUndoesAsExecuteSql) {
    // Each call builds fresh engines, so the second run does not see rows from the first.
    compare_roads(false);
    compare_roads(true);
}

}  // namespace
}  // namespace kivdb::test
