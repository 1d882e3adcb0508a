// Read views: a view made while a transaction is open holds exactly the committed state (rows,
// keys, schema), the writer keeps seeing its own changes, and readers on views neither wait for
// an open transaction nor hold back a writer.
#include "dml/read_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

std::string render(const QueryResult& result) {
    std::string out = result.ok ? "" : "error: " + result.message;
    for (const auto& row : result.rows) {
        for (const auto& cell : row) out += cell + ",";
        out += ";";
    }
    return out;
}

void run_all(Engine& engine, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
}

const std::vector<std::string> kSetup = {
    "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE, n INTEGER)",
    "CREATE INDEX t_n ON t (n)",
    "CREATE TABLE gone (id INTEGER)",
    "INSERT INTO gone VALUES (7)",
};

void fill(Engine& engine) {
    run_all(engine, kSetup);
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 150; ++i) {
        rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'v" + std::to_string(i) + "', " +
                std::to_string(i % 10) + ")";
    }
    run_all(engine, {rows});
}

// Reads whose committed answers the open transaction below must not disturb.
const std::vector<std::string> kReads = {
    "SELECT COUNT(*), SUM(id), MAX(v) FROM t",
    "SELECT id, v, n FROM t WHERE id = 2",
    "SELECT id, v FROM t WHERE id = 151",
    "SELECT id FROM t WHERE v = 'v3'",
    "SELECT id FROM t WHERE v = 'changed'",
    "SELECT COUNT(*) FROM t WHERE n = 5",
    "SELECT a.id, b.id FROM t a JOIN t b ON a.id = b.n WHERE a.id < 4 ORDER BY 1, 2",
    "SELECT * FROM gone",
    "SELECT * FROM fresh",
    "SELECT extra FROM t WHERE id = 1",
    "SELECT column_name FROM information_schema.columns WHERE table_name = 't' ORDER BY 1",
};

std::vector<std::string> answers(Engine& engine) {
    std::vector<std::string> out;
    for (const std::string& sql : kReads) out.push_back(render(execute_shared_read(engine, sql)));
    return out;
}

const std::vector<std::string> kTransaction = {
    "BEGIN",
    "INSERT INTO t VALUES (151, 'v151', 5)",
    "UPDATE t SET v = 'changed', n = 5 WHERE id = 2",
    "DELETE FROM t WHERE id = 3",
    "UPDATE t SET id = 1000 WHERE id = 4",
    "CREATE TABLE fresh (x INTEGER)",
    "ALTER TABLE t ADD COLUMN extra TEXT",
    "DROP TABLE gone",
};

}  // namespace

TEST(ReadView, HoldsTheCommittedStateWhileATransactionIsOpen) {
    Engine engine;
    fill(engine);
    const std::vector<std::string> committed = answers(*make_read_view(engine));
    run_all(engine, kTransaction);
    // Keys built before the view is taken, then changed under it.
    ASSERT_EQ(render(execute_sql(engine, "SELECT id FROM t WHERE v = 'changed'")), "2,;");
    const std::shared_ptr<Engine> view = make_read_view(engine);
    EXPECT_EQ(answers(*view), committed);
    // The writer sees its own changes beside the view.
    EXPECT_EQ(
        render(execute_sql(engine, "SELECT id FROM t WHERE id IN (3, 151, 1000) ORDER BY id")),
        "151,;1000,;");
    EXPECT_FALSE(execute_sql(engine, "SELECT * FROM gone").ok);

    run_all(engine, {"ROLLBACK"});
    EXPECT_EQ(answers(*make_read_view(engine)), committed);
    // The view taken mid-transaction stays as it was after the writer moved on.
    run_all(engine, kTransaction);
    run_all(engine, {"COMMIT"});
    EXPECT_EQ(answers(*view), committed);
    const std::vector<std::string> after = answers(*make_read_view(engine));
    EXPECT_NE(after, committed);
    EXPECT_EQ(after[2], "151,v151,;");
    EXPECT_EQ(after[8], "");
}

// A transaction that changes rows but no schema: the view shares the engine's key structures
// and follows them back to the committed keys, while the writer's own keep its changes.
TEST(ReadView, KeysAnswerTheCommittedRowsBesideTheWritersKeys) {
    Engine engine;
    fill(engine);
    const std::vector<std::string> committed = answers(*make_read_view(engine));
    run_all(engine, {"BEGIN", "INSERT INTO t VALUES (151, 'v151', 5)",
                     "UPDATE t SET v = 'changed', n = 5 WHERE id = 2", "DELETE FROM t WHERE id = 3",
                     "UPDATE t SET id = 1000 WHERE id = 4", "UPDATE t SET n = 9 WHERE id = 6"});
    // The writer's structures are built over its changes before the view is taken.
    ASSERT_EQ(render(execute_sql(engine, "SELECT id FROM t WHERE v = 'changed'")), "2,;");
    ASSERT_EQ(render(execute_sql(engine, "SELECT v FROM t WHERE id = 1000")), "v4,;");
    const std::shared_ptr<Engine> view = make_read_view(engine);
    EXPECT_EQ(answers(*view), committed);
    for (const auto& [sql, want] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT v FROM t WHERE id = 4", "v4,;"},
             {"SELECT v FROM t WHERE id = 1000", ""},
             {"SELECT id FROM t WHERE v = 'v2'", "2,;"},
             {"SELECT n FROM t WHERE id = 6", "6,;"},
         }) {
        EXPECT_EQ(render(execute_shared_read(*view, sql)), want) << sql;
    }
    // Reversing the transaction on the view changed none of the writer's structures.
    for (const auto& [sql, want] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT v FROM t WHERE id = 1000", "v4,;"},
             {"SELECT v FROM t WHERE id = 4", ""},
             {"SELECT id FROM t WHERE v = 'changed'", "2,;"},
             {"SELECT id FROM t WHERE v = 'v151'", "151,;"},
         }) {
        EXPECT_EQ(render(execute_sql(engine, sql)), want) << sql;
    }
    EXPECT_FALSE(execute_sql(engine, "INSERT INTO t VALUES (1000, 'x', 1)").ok);
    run_all(engine, {"ROLLBACK"});
    EXPECT_EQ(answers(*make_read_view(engine)), committed);
}

// A reader finds a view at once while another session's transaction stays open, and a long
// reader on a view does not keep the writer from its next statement.
TEST(ReadView, ReadersNeitherWaitForAnOpenTransactionNorHoldBackTheWriter) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(2);
    {
        auto guard = handle.lock_database(1);
        ASSERT_TRUE(guard.ok());
        fill(guard->engine());
    }
    {
        auto guard = handle.lock_database(1);
        ASSERT_TRUE(guard.ok());
        run_all(guard->engine(), {"BEGIN", "DELETE FROM t"});
    }
    const auto start = std::chrono::steady_clock::now();
    auto view = committed_read_view(handle);
    ASSERT_TRUE(view.ok());
    ASSERT_TRUE(*view);
    EXPECT_EQ(render(execute_shared_read(**view, "SELECT COUNT(*) FROM t")), "150,;");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // Holding a view is not holding the lock: the writer goes on and commits meanwhile.
    {
        auto guard = handle.lock_database(1);
        ASSERT_TRUE(guard.ok());
        run_all(guard->engine(), {"INSERT INTO t VALUES (1, 'x', 1)", "COMMIT"});
    }
    EXPECT_EQ(render(execute_shared_read(**view, "SELECT COUNT(*) FROM t")), "150,;");
    auto fresh = committed_read_view(handle);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(render(execute_shared_read(**fresh, "SELECT COUNT(*) FROM t")), "1,;");
    // A holder that changes nothing leaves the published view in place.
    {
        auto guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        guard->keep_read_view();
    }
    EXPECT_EQ(handle.read_view(), *fresh);
}

// Readers on views beside a writer that commits transfers: every view's balances add up.
TEST(ReadView, ReadersBesideCommittingWritersSeeWholeTransactions) {
    EngineHandle handle(std::make_unique<Engine>());
    {
        auto guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        std::string rows = "INSERT INTO a VALUES ";
        for (int i = 1; i <= 100; ++i) rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 100)";
        run_all(guard->engine(), {"CREATE TABLE a (id INTEGER PRIMARY KEY, b INTEGER)", rows});
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                auto view = committed_read_view(handle);
                if (!view.ok() || !*view) continue;
                const QueryResult sum = execute_shared_read(**view, "SELECT SUM(b) FROM a");
                if (!sum.ok || sum.rows.size() != 1 || sum.rows[0][0] != "10000") ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        const int from = i % 100 + 1;
        const int to = (i * 37) % 100 + 1;
        for (const char* step : {"BEGIN", "UPDATE a SET b = b - 5 WHERE id = ",
                                 "UPDATE a SET b = b + 5 WHERE id = ", "COMMIT"}) {
            auto guard = handle.lock_database(1);
            ASSERT_TRUE(guard.ok());
            std::string sql = step;
            if (sql.ends_with("= "))
                sql += std::to_string(sql.find("- 5") != std::string::npos ? from : to);
            ASSERT_TRUE(execute_sql(guard->engine(), sql).ok) << sql;
        }
    }
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A statement that may hold the engine long publishes the committed state before it runs:
// readers answer from it at once, with none of its changes, however long it holds the lock.
// A point write, which holds the lock for microseconds, leaves the view to the next reader.
TEST(ReadView, ReadersDoNotWaitForAStatementHoldingTheEngine) {
    EngineHandle handle(std::make_unique<Engine>());
    handle.set_lock_timeout_seconds(10);
    {
        auto guard = handle.lock_database(1);
        ASSERT_TRUE(guard.ok());
        fill(guard->engine());
    }
    const auto point_write = [](const Engine&) {
        return LockNeeds{LockScope::Rows, {row_lock_key("kivdb", 0, "1")}, false};
    };
    {
        auto guard = handle.lock_for_statement(1, TransactionWait::Wait, point_write);
        ASSERT_TRUE(guard.ok());
        run_all(guard->engine(), {"UPDATE t SET n = 100 WHERE id = 1"});
    }
    EXPECT_EQ(handle.read_view(), nullptr);

    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        auto guard = handle.lock_database(1);
        ASSERT_TRUE(guard.ok());
        run_all(guard->engine(), {"UPDATE t SET n = n + 1", "DELETE FROM gone"});
        holding.store(true);
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<std::string> seen(3);
    std::vector<std::thread> readers;
    const auto start = std::chrono::steady_clock::now();
    for (std::string& answer : seen) {
        readers.emplace_back([&handle, &answer] {
            auto view = committed_read_view(handle);
            if (!view.ok() || !*view) return;
            answer = render(execute_shared_read(
                **view, "SELECT SUM(n), (SELECT COUNT(*) FROM gone) FROM t WHERE id <= 2"));
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    release.store(true);
    writer.join();
    for (const std::string& answer : seen) EXPECT_EQ(answer, "102,1,;");
    auto after = committed_read_view(handle);
    ASSERT_TRUE(after.ok() && *after);
    EXPECT_EQ(render(execute_shared_read(
                  **after, "SELECT SUM(n), (SELECT COUNT(*) FROM gone) FROM t WHERE id <= 2")),
              "104,0,;");
}

}  // namespace kivdb::test
