// The single-row fast paths: which texts they take, and that every answer they give, with its
// log record and the rows it leaves, is the ordinary road's.
#include "statement/fast_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/engine.h"
#include "state/statement_nesting.h"
#include "statement/execute_sql.h"
#include "statement/fast_path_shapes.h"
#include "unit/statement/logged_engine.h"

namespace kivdb::test {
namespace {

// Tests the fast paths for single-row statements in three steps. The shape matchers are first
// checked on text alone. Then try_fast_path is offered statements directly, and its answer, log
// records and resulting rows are compared with a second engine, where a line break in the text
// forces the ordinary road. Last, the same comparison runs inside transactions ended by COMMIT and
// by ROLLBACK. Both engines must receive every statement, since later ones depend on the rows that
// earlier ones left.
TEST(FastPathShapes, TakesOnlyPlainSingleRowTexts) {
    struct Case {
        const char* text;
        // At most one of these is true in a row; all three false means the text has to take the
        // ordinary road.
        bool select, update, insert;
    };
    const Case cases[] = {
        {"SELECT abalance FROM pgbench_accounts WHERE aid = 62345;", true, false, false},
        {"select n from t where id=-7", true, false, false},
        {"SELECT a, b FROM t WHERE id = 1", false, false, false},
        {"SELECT * FROM t WHERE id = 1", false, false, false},
        {"SELECT count(a) FROM t WHERE id = 1", false, false, false},
        {"SELECT a FROM t WHERE id = 1 AND b = 2", false, false, false},
        {"SELECT a FROM t WHERE id = 1.5", false, false, false},
        {"SELECT a FROM t WHERE id = '1'", false, false, false},
        {"SELECT a FROM t WHERE id = 1 -- note", false, false, false},
        {"SELECT a FROM t\\nWHERE id = 1", false, false, false},
        {"SELECT a FROM t WHERE id = 99999999999999999999", false, false, false},
        {"UPDATE pgbench_accounts SET abalance = abalance + -1234 WHERE aid = 5;", false, true, false},
        {"UPDATE t SET n=n-2 WHERE id=7", false, true, false},
        {"UPDATE t SET n = m + 2 WHERE id = 7", false, false, false},
        {"UPDATE t SET n = n * 2 WHERE id = 7", false, false, false},
        {"UPDATE t SET n = 5 WHERE id = 7", false, false, false},
        {"UPDATE t SET n = n + 1, m = 2 WHERE id = 7", false, false, false},
        {"UPDATE t SET n = n + 1 WHERE id = 7 RETURNING n", false, false, false},
        {"UPDATE t SET n = n - -9223372036854775808 WHERE id = 7", false, false, false},
        {"INSERT INTO t VALUES (1, -2, 3.5, NULL)", false, false, true},
        {"insert into t values(1)", false, false, true},
        {"INSERT INTO t (a) VALUES (1)", false, false, false},
        {"INSERT INTO t VALUES (1), (2)", false, false, false},
        {"INSERT INTO t VALUES (f(1))", false, false, false},
        {"INSERT INTO t VALUES ('a,b')", false, false, false},
        {"INSERT INTO t VALUES (1) /* x */", false, false, false},
    };
    for (const Case& c : cases) {
        std::string text(c.text);
        // The table spells the line break as a backslash and an n, which keeps failure messages on
        // one line. Here the two characters become one real line break before matching.
        if (const std::size_t at = text.find("\\n"); at != std::string::npos) text.replace(at, 2, "\n");
        // An empty result means the text is turned away before any shape is tried; the f && below
        // then counts it as no match and avoids dereferencing it.
        const auto f = fast_path_text(text);
        // All three matchers see each text, so a row also proves that the other two shapes do not
        // claim it.
        EXPECT_EQ(f && match_point_select(*f).has_value(), c.select) << c.text;
        EXPECT_EQ(f && match_point_update(*f).has_value(), c.update) << c.text;
        EXPECT_EQ(f && match_literal_insert(*f).has_value(), c.insert) << c.text;
    }
    const auto update = match_point_update("UPDATE t SET n = n - -5 WHERE id = 3");
    ASSERT_TRUE(update);
    // The operator and the sign of the number are folded into one delta: n - -5 becomes +5. This
    // is why n - -9223372036854775808 is declined above: its delta would be 9223372036854775808,
    // one more than a signed 64-bit integer holds.
    EXPECT_EQ(update->delta, 5);
    EXPECT_EQ(update->key, 3);
}

// The values sit close to their limits. In row 1, s + 1000 gives 33000, past the SMALLINT maximum
// of 32767; in row 2, b + 100 passes the 64-bit maximum by 93, and n is NULL, so there is nothing
// to add to.
struct Side : LoggedEngine {
    Side()
        : LoggedEngine({
              "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER CHECK (n < 100), "
              "s SMALLINT, u INTEGER UNIQUE, b BIGINT NOT NULL DEFAULT 0, note TEXT)",
              "INSERT INTO t VALUES (1, 10, 32000, 1, 5, 'one')",
              "INSERT INTO t VALUES (2, NULL, 1, 2, 9223372036854775800, NULL)",
          }) {}
};

// SELECT * is not a shape the fast paths take, so the image comes by the ordinary road on both
// engines.
std::string table_image(Engine& engine) {
    return describe(execute_sql(engine, "SELECT * FROM t ORDER BY id"));
}

TEST(FastPaths, AnswerAsTheOrdinaryRoadDoes) {
    struct Case {
        const char* sql;
        // An error counts as an answer: the CHECK and UNIQUE violations are true, because the fast
        // path reports them itself and does not hand them on.
        bool fast;  // a fast path answers it
    };
    const Case cases[] = {
        {"SELECT n FROM t WHERE id = 1", true},
        {"SELECT note FROM t WHERE id = 2;", true},
        {"SELECT s FROM t WHERE id = 99", true},
        {"SELECT n FROM t WHERE u = 2", true},
        {"SELECT nosuch FROM t WHERE id = 1", false},
        {"SELECT n FROM t WHERE n = 10", false},
        {"UPDATE t SET n = n + 5 WHERE id = 1", true},
        {"UPDATE t SET n = n - -3 WHERE id = 1;", true},
        {"UPDATE t SET n = n + 1 WHERE id = 42", true},
        {"UPDATE t SET n = n + 500 WHERE id = 1", true},    // CHECK violation, nothing changes
        {"UPDATE t SET u = u + 1 WHERE id = 1", true},      // UNIQUE violation
        {"UPDATE t SET s = s + 1000 WHERE id = 1", false},  // past SMALLINT: the full road refuses
        {"UPDATE t SET n = n + 1 WHERE id = 2", false},     // NULL cell
        {"UPDATE t SET b = b + 100 WHERE id = 2", false},   // past 64 bits
        {"UPDATE t SET id = id + 10 WHERE id = 1", false},  // the key itself
        {"UPDATE t SET note = note + 1 WHERE id = 1", false},
        {"INSERT INTO t VALUES (3, 7, 1, 3, 4)", true},
        {"INSERT INTO t VALUES (1, 7, 1, 4)", true},  // duplicate key
        {"INSERT INTO t VALUES (4, 7, 1, 5, NULL)", true},
        {"INSERT INTO t VALUES (5, 700)", true},
    };
    Side fast;
    Side ordinary;
    // The cases run on the same rows throughout. Row 1 has n going from 10 to 15 to 18; adding 500
    // would give 518, which the CHECK refuses, so 18 must remain.
    for (const Case& c : cases) {
        // A line break after the first word keeps the text off every fast path; normalisation
        // turns it back into a blank.
        std::string slow(c.sql);
        // Only the first blank changes. A case without a blank would make find return npos, and
        // replace would throw.
        slow.replace(slow.find(' '), 1, "\n");
        const std::size_t logged = fast.log.size();
        // Offered to the fast paths alone, in a statement frame as execute_sql opens one; a
        // declined text has left nothing behind and takes the whole road.
        std::optional<QueryResult> direct;
        {
            StatementScope scope(fast.engine);
            direct = try_fast_path(fast.engine, c.sql);
            // True only for an answer that succeeded; a declined text and a reported error both
            // close the frame as not successful.
            scope.finish(direct && direct->ok);
        }
        EXPECT_EQ(direct.has_value(), c.fast) << c.sql;
        // A declined statement still runs on this engine, so both engines stay in step for the
        // next case.
        const QueryResult via_fast = direct ? std::move(*direct) : execute_sql(fast.engine, c.sql);
        const QueryResult via_ordinary = execute_sql(ordinary.engine, slow);
        EXPECT_EQ(describe(via_fast), describe(via_ordinary)) << c.sql;
        EXPECT_EQ(table_image(fast.engine), table_image(ordinary.engine)) << c.sql;
        // A successful write adds exactly one record; a SELECT or a failed write adds none. Reads
        // are told apart by a capital S, so a case in lower-case select would be counted as a
        // write.
        EXPECT_EQ(fast.log.size() - logged, via_fast.ok && c.sql[0] != 'S' ? 1U : 0U) << c.sql;
    }
    EXPECT_EQ(fast.log.size(), ordinary.log.size());
}

// Inside a transaction the fast paths answer as the ordinary road does, each statement seeing
// the transaction's own changes; COMMIT logs what they wrote and ROLLBACK takes it back.
TEST(FastPaths, TakePartInTransactions) {
    // On row 1, n becomes 15 and is read back as 15; row 3 is inserted with 7 and lowered to 5.
    // Then 15 + 500 breaks the CHECK, and the final SELECT must still see 15.
    const char* const statements[] = {
        "UPDATE t SET n = n + 5 WHERE id = 1",
        "SELECT n FROM t WHERE id = 1",
        "INSERT INTO t VALUES (3, 7, 1, 3, 4)",
        "UPDATE t SET n = n - 2 WHERE id = 3",
        "SELECT n FROM t WHERE id = 3",
        "UPDATE t SET n = n + 500 WHERE id = 1",  // CHECK violation: this statement alone fails
        "SELECT n FROM t WHERE id = 1",
    };
    // Never written to, so its image is the state that ROLLBACK has to restore.
    Side untouched;
    const std::string before = table_image(untouched.engine);
    for (const char* end : {"COMMIT", "ROLLBACK"}) {
        // New engines for each ending, because COMMIT would otherwise leave its rows for the
        // ROLLBACK round.
        Side fast;
        Side ordinary;
        ASSERT_TRUE(execute_sql(fast.engine, "BEGIN").ok);
        ASSERT_TRUE(execute_sql(ordinary.engine, "BEGIN").ok);
        for (const char* sql : statements) {
            std::string slow(sql);
            slow.replace(slow.find(' '), 1, "\n");
            // Goes through execute_sql on both sides, so here the choice of the fast path is part
            // of what is tested.
            EXPECT_EQ(describe(execute_sql(fast.engine, sql)),
                      describe(execute_sql(ordinary.engine, slow)))
                << sql;
            // Read while the transaction is open, so the image includes changes not yet committed.
            EXPECT_EQ(table_image(fast.engine), table_image(ordinary.engine)) << sql;
        }
        EXPECT_EQ(describe(execute_sql(fast.engine, end)),
                  describe(execute_sql(ordinary.engine, end)));
        EXPECT_EQ(table_image(fast.engine), table_image(ordinary.engine)) << end;
        EXPECT_EQ(fast.log.size(), ordinary.log.size()) << end;
        // Converted to string_view because comparing two const char* would compare addresses, not
        // text.
        if (std::string_view(end) == "ROLLBACK") {
            EXPECT_EQ(table_image(fast.engine), before);
        }
    }
    // Committed, the fast paths' writes are logged and stay.
    Side fast;
    ASSERT_TRUE(execute_sql(fast.engine, "BEGIN").ok);
    const std::size_t logged = fast.log.size();
    {
        // The frame covers one statement within the open transaction; closing it with finish(true)
        // does not commit anything.
        StatementScope scope(fast.engine);
        std::optional<QueryResult> answer =
            try_fast_path(fast.engine, "UPDATE t SET n = n + 5 WHERE id = 1");
        ASSERT_TRUE(answer && answer->ok);
        scope.finish(true);
    }
    EXPECT_EQ(fast.log.size(), logged);  // queued for COMMIT
    ASSERT_TRUE(execute_sql(fast.engine, "COMMIT").ok);
    // The single queued record reaches the log at COMMIT, not before.
    EXPECT_EQ(fast.log.size(), logged + 1);
    const QueryResult after = execute_sql(fast.engine, "SELECT n FROM t WHERE id = 1");
    ASSERT_EQ(after.rows.size(), 1U);
    // 10 + 5 = 15, compared as text because that is how the result row is checked here.
    EXPECT_EQ(after.rows[0][0], "15");
}

}  // namespace
}  // namespace kivdb::test
