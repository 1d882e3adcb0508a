// The statements that touch no table data: which hold nothing, which read, and which are not
// among them although they start alike; and that they are admitted beside another session's
// transaction holding the whole engine.
#include "statement/session_statements.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "state/engine_handle.h"
#include "statement/admitted_statement.h"
#include "statement/execute_sql.h"
#include "statement/write_lock_needs.h"

namespace kivdb::test {

TEST(SessionStatements, HoldNothingReadOrAreNotAmongThem) {
    const struct {
        const char* sql;
        std::optional<LockScope> scope;  // none: not a statement of the session alone
    } cases[] = {
        {"SET application_name = 'pool'", LockScope::None},
        {"set search_path to \"$user\", public", LockScope::None},
        {"SET TIME ZONE 'UTC'", LockScope::None},
        {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE",
         LockScope::None},
        {"RESET ALL", LockScope::None},
        {"DISCARD ALL", LockScope::None},
        {"PREPARE q (int) AS UPDATE acc SET bal = $1", LockScope::None},
        {"DEALLOCATE PREPARE q", LockScope::None},
        {"LISTEN ch", LockScope::None},
        {"UNLISTEN *", LockScope::None},
        {"NOTIFY ch, 'payload'", LockScope::None},
        {"/* pool */ SET statement_timeout = 0", LockScope::None},
        {"-- check-in\nRESET ALL", LockScope::None},
        {"EXPLAIN SELECT * FROM acc WHERE id = 1", LockScope::Read},
        {"explain UPDATE acc SET bal = 0", LockScope::Read},
        // They do more than change a setting or a name.
        {"SET CONSTRAINTS ALL IMMEDIATE", std::nullopt},  // runs the deferred checks
        {"SET kivpound_enabled = true", std::nullopt},    // logged
        {"PREPARE TRANSACTION 'gx'", std::nullopt},
        {"EXPLAIN ANALYZE SELECT * FROM acc", std::nullopt},
        {"EXPLAIN (ANALYZE, COSTS OFF) DELETE FROM acc", std::nullopt},
        // Only leading words count, never words in literals or longer names.
        {"UPDATE acc SET bal = 0 WHERE id = 1", std::nullopt},
        {"SELECT 'SET a = 1'", std::nullopt},
        {"SETTINGS", std::nullopt},
        {"INSERT INTO notify VALUES (1)", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<LockNeeds> needs = session_statement_needs(c.sql);
        ASSERT_EQ(needs.has_value(), c.scope.has_value()) << c.sql;
        if (needs) {
            EXPECT_EQ(needs->scope, *c.scope) << c.sql;
        }
    }
}

// Another session's transaction holds the whole engine (it made a table); the session words of
// a second session are admitted at once, where a write is refused.
TEST(SessionStatements, AdmittedBesideATransactionHoldingTheEngine) {
    EngineHandle handle{std::make_unique<Engine>()};
    const auto run = [&](SessionId session, std::string_view sql, TransactionWait wait) {
        auto guard = handle.lock_for_statement(session, wait, [sql](const Engine& engine) {
            return statement_lock_needs(engine, sql);
        });
        if (!guard) return std::string("refused");
        const QueryResult result = execute_admitted(*guard, sql);
        return result.ok ? result.message : "error: " + result.message;
    };
    ASSERT_EQ(
        run(1, "CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER)", TransactionWait::Wait),
        "CREATE TABLE");
    ASSERT_EQ(run(1, "BEGIN", TransactionWait::Wait), "BEGIN");
    ASSERT_EQ(run(1, "CREATE TABLE held (a INTEGER)", TransactionWait::Wait), "CREATE TABLE");
    EXPECT_EQ(run(2, "INSERT INTO acc VALUES (1, 1)", TransactionWait::Refuse), "refused");
    for (const char* sql : {"SET application_name = 'pool'", "PREPARE q AS SELECT 1", "LISTEN ch",
                            "DEALLOCATE q", "DISCARD ALL"}) {
        EXPECT_NE(run(2, sql, TransactionWait::Refuse), "refused") << sql;
    }
    // EXPLAIN reads the committed catalogs: the other transaction's table is not there yet.
    EXPECT_EQ(run(2, "EXPLAIN SELECT * FROM acc", TransactionWait::Refuse).substr(0, 7), "EXPLAIN");
    EXPECT_NE(run(2, "EXPLAIN SELECT * FROM held", TransactionWait::Refuse).substr(0, 7),
              "EXPLAIN");
    ASSERT_EQ(run(1, "COMMIT", TransactionWait::Wait), "COMMIT");
    EXPECT_EQ(run(2, "EXPLAIN SELECT * FROM held", TransactionWait::Wait).substr(0, 7), "EXPLAIN");
}

// While the engine lock is held (a long statement), the session words that reach no engine state
// answer without it, and what PREPARE and LISTEN keep is the engine's own; the engine-wide
// settings, NOTIFY and SHOW are left to the road.
TEST(SessionStatements, AnsweredWithoutTheEngineLock) {
    EngineHandle handle{std::make_unique<Engine>()};
    {
        auto held = handle.lock_database();
        ASSERT_TRUE(held.ok());
        const struct {
            const char* sql;
            const char* tag;  // null: left to the road
        } cases[] = {
            {"SET application_name = 'pool'", "SET"},
            {"set session statement_timeout to '5s'", "SET"},
            {"SET LOCAL TIME ZONE 'UTC'", "SET"},
            {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED", "SET"},
            {"RESET ALL", "SET"},
            {"DISCARD ALL", "DISCARD ALL"},
            {"PREPARE q (int) AS SELECT $1 + 1", "PREPARE"},
            {"PREPARE gone AS SELECT 1", "PREPARE"},
            {"DEALLOCATE gone", "DEALLOCATE"},
            {"LISTEN ch", "LISTEN"},
            {"/* pool */ UNLISTEN *", "OK"},
            {"SET search_path = other", nullptr},
            {"SET max_result_rows = 5", nullptr},
            {"SET veltra_points = 2", nullptr},
            {"SET application_name = 'x', search_path = y", nullptr},
            {"SET kivpound_enabled = true", nullptr},
            {"NOTIFY ch, 'x'", nullptr},
            {"SHOW application_name", nullptr},
            {"PREPARE TRANSACTION 'g'", nullptr},
            {"SELECT 'SET application_name = 1'", nullptr},
        };
        for (const auto& c : cases) {
            const std::optional<QueryResult> answer = answer_without_engine_lock(handle, 2, c.sql);
            ASSERT_EQ(answer.has_value(), c.tag != nullptr) << c.sql;
            if (answer) {
                EXPECT_TRUE(answer->ok) << c.sql << ": " << answer->message;
                EXPECT_EQ(answer->message, c.tag) << c.sql;
            }
        }
        // Refused as on the road, changing nothing.
        const std::optional<QueryResult> bad =
            answer_without_engine_lock(handle, 2, "PREPARE b AS");
        ASSERT_TRUE(bad.has_value());
        EXPECT_FALSE(bad->ok);
    }
    auto guard = handle.lock_database();
    const QueryResult run = execute_sql(guard->engine(), "EXECUTE q(41)");
    ASSERT_TRUE(run.ok) << run.message;
    ASSERT_EQ(run.rows.size(), 1u);
    EXPECT_EQ(run.rows[0][0], "42");
    EXPECT_FALSE(execute_sql(guard->engine(), "EXECUTE gone").ok);
    EXPECT_FALSE(execute_sql(guard->engine(), "EXECUTE b").ok);
}

}  // namespace kivdb::test
