// Transactions side by side: the lock table, the statements' lock needs, and sessions admitted
// by the engine handle, which wait only for the holders of what they need.
#include "state/write_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "state/engine_handle.h"
#include "statement/admitted_statement.h"
#include "statement/execute_sql.h"
#include "statement/write_lock_needs.h"

namespace kivdb::test {

namespace {

LockNeeds row(std::string key) { return LockNeeds{LockScope::Rows, {std::move(key)}, false}; }

std::string run(EngineHandle& handle, SessionId session, std::string_view sql) {
    auto guard = handle.lock_for_statement(
        session, TransactionWait::Wait,
        [sql](const Engine& engine) { return statement_lock_needs(engine, sql); });
    if (!guard) return "lock: " + guard.error();
    QueryResult result = execute_admitted(*guard, sql);
    if (result.sqlstate == kDeadlockDetected) return "deadlock";
    if (!result.ok) return "error: " + result.message;
    return result.rows.empty() ? result.message : result.rows.front().front();
}

// An engine behind its handle holding the account table `acc (id, bal)` with these rows.
struct Accounts {
    EngineHandle handle{std::make_unique<Engine>()};
    explicit Accounts(std::string_view rows) {
        handle.set_lock_timeout_seconds(20);
        EXPECT_EQ(run(handle, 9, "CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER)"),
                  "CREATE TABLE");
        EXPECT_EQ(run(handle, 9, "INSERT INTO acc VALUES " + std::string(rows)).substr(0, 7),
                  "INSERT ");
    }
};

}  // namespace

TEST(WriteLocks, RowsConflictOnlyWithTheirHolder) {
    WriteLocks locks;
    locks.grant(1, row("a"));
    EXPECT_TRUE(locks.blockers(1, row("a")).empty());
    EXPECT_TRUE(locks.blockers(2, row("b")).empty());
    EXPECT_EQ(locks.blockers(2, row("a")), std::vector<SessionId>{1});
    // The whole engine waits for every holder, and holds every writer back.
    EXPECT_EQ(locks.blockers(2, LockNeeds{}), std::vector<SessionId>{1});
    EXPECT_TRUE(locks.read_meets_others(2, LockNeeds{LockScope::Read, {"a"}, false}));
    EXPECT_FALSE(locks.read_meets_others(2, LockNeeds{LockScope::Read, {"b"}, false}));
    EXPECT_TRUE(locks.read_meets_others(2, LockNeeds{LockScope::Read, {}, true}));
    EXPECT_TRUE(locks.release(1));
    locks.grant(2, LockNeeds{});
    EXPECT_EQ(locks.blockers(1, row("z")), std::vector<SessionId>{2});
    EXPECT_TRUE(locks.release(2));
    EXPECT_FALSE(locks.release(2));
    EXPECT_TRUE(locks.blockers(1, LockNeeds{}).empty());
}

// A waiter for the whole engine holds back writers that hold nothing yet, not those already in.
TEST(WriteLocks, NewWritersQueueBehindAWaiterForTheWholeEngine) {
    WriteLocks locks;
    locks.grant(1, row("a"));
    locks.waiting(2, locks.blockers(2, LockNeeds{}), LockScope::Engine);
    EXPECT_EQ(locks.blockers(3, row("b")), std::vector<SessionId>{2});
    EXPECT_TRUE(locks.blockers(1, row("c")).empty());
    locks.done_waiting(2);
    EXPECT_TRUE(locks.blockers(3, row("b")).empty());
}

TEST(WriteLocks, FindsTheCycleThroughAWaiter) {
    WriteLocks locks;
    locks.waiting(1, {2}, LockScope::Rows);
    locks.waiting(2, {3}, LockScope::Rows);
    EXPECT_FALSE(locks.deadlock_through(1).has_value());
    locks.waiting(3, {4, 1}, LockScope::Rows);
    const auto cycle = locks.deadlock_through(1);
    ASSERT_TRUE(cycle.has_value());
    EXPECT_EQ(*cycle, (std::vector<SessionId>{1, 2, 3}));
    locks.done_waiting(3);
    EXPECT_FALSE(locks.deadlock_through(2).has_value());
}

// A waiter woken by its blocker's commit may take a while to run again; meanwhile the blocker's
// next transaction waits for a row the waiter holds. That is no cycle: the waiter waits for
// nobody since the commit.
TEST(WriteLocks, AWaiterWokenByACommitNoLongerWaitsForIt) {
    WriteLocks locks;
    locks.grant(1, row("low"));
    locks.grant(2, row("high"));
    locks.waiting(1, locks.blockers(1, row("high")), LockScope::Rows);
    EXPECT_TRUE(locks.release(2));
    EXPECT_EQ(locks.stop_waits_for(2), std::vector<SessionId>{1});
    locks.waiting(2, locks.blockers(2, row("low")), LockScope::Rows);
    EXPECT_FALSE(locks.deadlock_through(2).has_value());
    EXPECT_TRUE(locks.stop_waits_for(2).empty());
}

// Which statements name their rows: a table's only key compared with a literal, on a plain
// table; anything else takes the whole engine, and reads never wait.
TEST(WriteLocks, StatementsNameTheirRowsOnlyOnPlainTables) {
    EngineHandle handle(std::make_unique<Engine>());
    auto guard = handle.lock_database();
    Engine& engine = guard->engine();
    for (const char* setup : {"CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER, note TEXT)",
                              "CREATE TABLE hist (a INTEGER, b TEXT)",
                              "CREATE TABLE two (a INTEGER UNIQUE, b INTEGER UNIQUE)",
                              "CREATE TABLE trig (id INTEGER PRIMARY KEY, v INTEGER)",
                              "CREATE TABLE named (k TEXT PRIMARY KEY, v INTEGER)"}) {
        ASSERT_TRUE(execute_sql(engine, setup).ok) << setup;
    }
    ASSERT_TRUE(execute_sql(engine,
                            "CREATE TRIGGER t1 AFTER UPDATE ON trig "
                            "EXECUTE 'INSERT INTO hist VALUES (1, ''x'')'")
                    .ok);
    struct Case {
        const char* sql;
        LockScope scope;
        std::size_t keys;
    };
    const std::vector<Case> cases{
        {"UPDATE acc SET bal = bal + -5 WHERE id = 3", LockScope::Rows, 1},
        {"update acc set bal = abs(bal) * 2, note = 'a;b' where id = '7' returning bal;",
         LockScope::Rows, 1},
        {"DELETE FROM acc WHERE id = -1", LockScope::Rows, 1},
        {"INSERT INTO acc VALUES (1, 2, 'x'), (2, 3, NULL)", LockScope::Rows, 2},
        {"INSERT INTO acc (note, id) VALUES ('n', 9)", LockScope::Rows, 1},
        {"INSERT INTO hist (a, b) VALUES (1, 'x')", LockScope::Rows, 0},
        {"INSERT INTO hist VALUES (1, 'x'), (2, now())", LockScope::Rows, 0},
        {"SELECT bal FROM acc WHERE id = 3 FOR UPDATE", LockScope::Rows, 1},
        {"SELECT bal FROM acc WHERE id = 3", LockScope::Read, 1},
        {"UPDATE named SET v = 1 WHERE k = 'a'", LockScope::Rows, 1},
        // An upsert on the key reads and writes only the rows its keys name.
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT DO NOTHING", LockScope::Rows, 1},
        {"INSERT INTO named (k, v) VALUES ('a', 1), ('b', 2) "
         "ON CONFLICT (k) DO UPDATE SET v = EXCLUDED.v",
         LockScope::Rows, 2},
        {"INSERT INTO named VALUES ('a', 1) ON CONFLICT (k) DO UPDATE SET v = v + excluded.v "
         "RETURNING v",
         LockScope::Rows, 1},
        {"BEGIN", LockScope::None, 0},
        {"commit", LockScope::None, 0},
        {"ROLLBACK TO SAVEPOINT s", LockScope::None, 0},
        {"SELECT * FROM acc", LockScope::Read, 0},
        // Whole engine: no key, another key read, subqueries, functions, DDL, triggers.
        {"UPDATE acc SET bal = 0", LockScope::Engine, 0},
        {"UPDATE acc SET bal = 0 WHERE bal = 3", LockScope::Engine, 0},
        {"UPDATE acc SET id = 4 WHERE id = 3", LockScope::Engine, 0},
        {"UPDATE acc SET bal = (SELECT max(bal) FROM acc) WHERE id = 3", LockScope::Engine, 0},
        {"UPDATE acc SET bal = f(bal) WHERE id = 3", LockScope::Engine, 0},
        {"UPDATE acc SET bal = 1 WHERE id = 3 -- c", LockScope::Engine, 0},
        {"UPDATE \"acc\" SET bal = 1 WHERE id = 3", LockScope::Engine, 0},
        {"UPDATE acc SET bal = 1 WHERE id = 3 OR id = 4", LockScope::Engine, 0},
        {"UPDATE acc SET bal = 1 WHERE id = 'x'", LockScope::Engine, 0},
        {"INSERT INTO acc SELECT * FROM acc", LockScope::Engine, 0},
        {"INSERT INTO acc (bal) VALUES (1)", LockScope::Engine, 0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT (bal) DO NOTHING", LockScope::Engine, 0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT DO UPDATE SET bal = 0", LockScope::Engine,
         0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT (id) DO UPDATE SET id = 4",
         LockScope::Engine, 0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT (id) DO UPDATE SET bal = 0 WHERE bal > 1",
         LockScope::Engine, 0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT (id) DO UPDATE SET bal = excluded.nope",
         LockScope::Engine, 0},
        {"INSERT INTO acc VALUES (1, 2, 3) ON CONFLICT ON CONSTRAINT acc_pkey DO NOTHING",
         LockScope::Engine, 0},
        {"UPDATE acc SET bal = excluded.bal WHERE id = 1", LockScope::Engine, 0},
        {"INSERT INTO hist VALUES (1, 'x') ON CONFLICT DO NOTHING", LockScope::Engine, 0},
        {"INSERT INTO two VALUES (1, 2)", LockScope::Engine, 0},
        {"UPDATE trig SET v = 1 WHERE id = 1", LockScope::Engine, 0},
        {"DELETE FROM hist WHERE a = 1", LockScope::Engine, 0},
        {"CREATE TABLE x (a INTEGER)", LockScope::Engine, 0},
        {"BEGIN INSERT INTO hist VALUES (1, 'x'); END;", LockScope::Engine, 0},
        {"SELECT nextval('s')", LockScope::Engine, 0},
    };
    for (const Case& c : cases) {
        const LockNeeds needs = statement_lock_needs(engine, c.sql);
        EXPECT_EQ(needs.scope, c.scope) << c.sql;
        if (c.scope != LockScope::Engine) {
            EXPECT_EQ(needs.keys.size(), c.keys) << c.sql;
        }
    }
    // One key value, one lock name, however it is written.
    EXPECT_EQ(statement_lock_needs(engine, "DELETE FROM acc WHERE id = 7").keys,
              statement_lock_needs(engine, "UPDATE acc SET bal = 1 WHERE id = '7'").keys);
}

// Two open transactions change different rows of one table side by side; a third waits for the
// holder of its row and then sees the committed value; rollback of one keeps the other's rows.
TEST(WriteLocks, TransactionsOfDifferentRowsRunSideBySide) {
    Accounts accounts("(1, 100), (2, 100), (3, 100)");
    EngineHandle& handle = accounts.handle;
    ASSERT_EQ(run(handle, 1, "BEGIN"), "BEGIN");
    ASSERT_EQ(run(handle, 1, "UPDATE acc SET bal = bal + 10 WHERE id = 1"), "UPDATE 1");
    ASSERT_EQ(run(handle, 1, "INSERT INTO acc VALUES (4, 1)"), "INSERT 0 1");
    ASSERT_EQ(run(handle, 2, "BEGIN"), "BEGIN");
    ASSERT_EQ(run(handle, 2, "UPDATE acc SET bal = bal - 10 WHERE id = 2"), "UPDATE 1");
    ASSERT_EQ(run(handle, 2, "INSERT INTO acc VALUES (5, 1)"), "INSERT 0 1");
    // Reads of each transaction see its own rows and only the committed ones of the other.
    EXPECT_EQ(run(handle, 1, "SELECT sum(bal) FROM acc"), "311");
    EXPECT_EQ(run(handle, 2, "SELECT count(*) FROM acc"), "4");
    EXPECT_EQ(run(handle, 3, "SELECT sum(bal) FROM acc"), "300");

    auto waiter = std::async(std::launch::async, [&handle] {
        return run(handle, 3, "UPDATE acc SET bal = bal * 2 WHERE id = 1 RETURNING bal");
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(run(handle, 2, "ROLLBACK"), "ROLLBACK");
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(run(handle, 1, "COMMIT"), "COMMIT");
    EXPECT_EQ(waiter.get(), "220");
    EXPECT_EQ(run(handle, 3, "SELECT string_agg(id || ':' || bal, ',' ORDER BY id) FROM acc"),
              "1:220,2:100,3:100,4:1");
}

// Two transactions taking two rows in opposite order: one is ended with a deadlock after about
// a second, aborted until it rolls back, and the other goes on.
TEST(WriteLocks, OppositeOrderEndsOneTransactionWithADeadlock) {
    Accounts accounts("(1, 0), (2, 0)");
    EngineHandle& handle = accounts.handle;
    for (SessionId s : {1, 2}) ASSERT_EQ(run(handle, s, "BEGIN"), "BEGIN");
    ASSERT_EQ(run(handle, 1, "UPDATE acc SET bal = 1 WHERE id = 1"), "UPDATE 1");
    ASSERT_EQ(run(handle, 2, "UPDATE acc SET bal = 2 WHERE id = 2"), "UPDATE 1");
    auto first = std::async(std::launch::async, [&handle] {
        return run(handle, 1, "UPDATE acc SET bal = 1 WHERE id = 2");
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string second = run(handle, 2, "UPDATE acc SET bal = 2 WHERE id = 1");
    const std::string other = first.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const bool second_lost = second == "deadlock";
    ASSERT_NE(second_lost, other == "deadlock") << second << " / " << other;
    const SessionId loser = second_lost ? 2 : 1;
    const SessionId winner = second_lost ? 1 : 2;
    EXPECT_NE(run(handle, loser, "SELECT 1").find("aborted"), std::string::npos);
    EXPECT_EQ(run(handle, loser, "ROLLBACK"), "ROLLBACK");
    EXPECT_EQ(run(handle, winner, "COMMIT"), "COMMIT");
    const std::string both = std::to_string(winner) + "," + std::to_string(winner);
    EXPECT_EQ(run(handle, 3, "SELECT string_agg(bal::text, ',' ORDER BY id) FROM acc"), both);
}

}  // namespace kivdb::test
