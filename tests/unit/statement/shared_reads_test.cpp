// Reads under the shared engine lock: which statements qualify, and many readers running the
// query pipeline side by side with writers, each answer equal to the same read run alone.
#include "statement/shared_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/engine_handle.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

// Checks which SQL texts qualify as shared reads, then runs such reads from eight threads while
// two more threads write. The second test first records each read's answer with no other thread at
// work, and every later answer must match that record. Results are compared as the flat text built
// here: status first, then cells and rows in the order they came, so a changed row order counts as
// a difference. The writers change only accounts and events, whose rows the recorded reads don't
// use, and each balance update leaves the total as it was.
std::string render(const QueryResult& result) {
    std::string out = result.ok ? "ok|" : "error|" + result.message + "|";
    for (const auto& row : result.rows) {
        for (const auto& cell : row) out += cell + ",";
        out += ";";
    }
    return out;
}

// ASSERT_TRUE returns from the function it stands in, so the first failing statement skips the
// rest of the list, but the calling test goes on.
void run_all(Engine& engine, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
}

}  // namespace

TEST(SharedReads, OnlyStatementsThatChangeNothingQualify) {
    Engine engine;
    // The cases below name these objects. currval('s') leaves the sequence as it is and qualifies,
    // while nextval('s') advances it and does not. A call of the user function bump is refused
    // even though its body only adds 1.
    run_all(engine, {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)", "CREATE SEQUENCE s",
                     "CREATE FUNCTION bump(x int) RETURNS int AS $$ BEGIN RETURN x + 1; END $$"});
    const struct {
        const char* sql;
        bool shared;
    } cases[] = {
        {"SELECT * FROM t WHERE id = 1", true},
        {"  select count(*), max(v) from t group by v order by 1 limit 3", true},
        {"WITH a AS (SELECT id FROM t) SELECT * FROM a", true},
        {"SHOW server_version", true},
        {"SELECT 'INSERT INTO t' AS text, upper('nextval(s)')", true},  // words inside literals
        {"SELECT * FROM t -- FOR UPDATE", true},
        {"SELECT currval('s')", true},
        {"BACKUP DATABASE TO '/tmp/b.kivbak'", true},
        {"BACKUP TABLE t TO '/tmp/t.kivbak'", false},
        {"SELECT * INTO t2 FROM t", false},
        {"SELECT * FROM t FOR UPDATE", false},
        {"SELECT * FROM t FOR SHARE", false},
        {"SELECT nextval('s')", false},
        {"SELECT s.NEXTVAL FROM dual", false},
        {"SELECT setval('s', 5)", false},
        {"SELECT bump(1)", false},
        {"SELECT BUMP (id) FROM t", false},
        {"SELECT pkg.fn(1)", false},
        {"SELECT dbms_random.value FROM dual", false},
        {"WITH d AS (DELETE FROM t RETURNING id) SELECT * FROM d", false},
        {"INSERT INTO t VALUES (1, 'a')", false},
        {"UPDATE t SET v = 'b'", false},
        {"VACUUM", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runs_as_shared_read(engine, c.sql), c.shared) << c.sql;
        // The check that sees only the text must let through each statement the check with the
        // engine accepts. The reverse is not asserted: for a refused statement, either answer of
        // the text check passes.
        if (c.shared) {
            EXPECT_TRUE(may_run_as_shared_read(c.sql)) << c.sql;
        }
    }
    // The same kind of plain SELECT that qualified above must be refused once a transaction is
    // open, so the answer depends on the engine's state as well as on the text.
    ASSERT_TRUE(execute_sql(engine, "BEGIN").ok);
    EXPECT_FALSE(runs_as_shared_read(engine, "SELECT * FROM t"));
}

// Readers run joins, grouping, CTEs, views, subqueries, set operations, catalog reads and
// point reads through the pipeline while writers insert and move balances. Under a race
// detector this is the test that must stay quiet.
TEST(SharedReads, ReadersBesideWritersAnswerAsTheyDoAlone) {
    EngineHandle handle(std::make_unique<Engine>());
    {
        // The guard lives only in this block, so the lock is given up before the same thread asks
        // for the read lock below.
        auto guard = handle.lock_database();
        ASSERT_TRUE(guard.ok());
        std::vector<std::string> setup = {
            "CREATE TABLE dept (id INTEGER PRIMARY KEY, name TEXT)",
            "CREATE TABLE emp (id INTEGER PRIMARY KEY, dept INTEGER, pay INTEGER, nick TEXT)",
            "CREATE TABLE accounts (id INTEGER PRIMARY KEY, balance INTEGER)",
            "CREATE TABLE events (id INTEGER PRIMARY KEY, what TEXT)",
            "CREATE VIEW rich AS SELECT id, pay FROM emp WHERE pay > 500",
            "INSERT INTO dept VALUES (1, 'a'), (2, 'b'), (3, 'c')"};
        std::string emp = "INSERT INTO emp VALUES ";
        for (int i = 1; i <= 300; ++i) {
            // Row 77 becomes (77, 3, 539, 'n'): department 77 % 3 + 1, pay 77 * 7 % 1000. Each
            // tenth row has a NULL nick. No two of the 300 rows share a pay, and only rows 142 and
            // 285 pay more than 990, so the IN query finds departments 2 and 1.
            emp += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 3 + 1) +
                   ", " + std::to_string(i * 7 % 1000) + (i % 10 == 0 ? ", NULL)" : ", 'n')");
        }
        setup.push_back(emp);
        std::string accounts = "INSERT INTO accounts VALUES ";
        // Twenty accounts of 100 each make the total of 2000 that the readers check for.
        for (int i = 1; i <= 20; ++i)
            accounts += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 100)";
        setup.push_back(accounts);
        run_all(guard->engine(), setup);
    }
    // A read added here must not depend on accounts or events, because its answer is recorded
    // once, before the writers start.
    const std::vector<std::string> reads = {
        "SELECT d.name, COUNT(*), SUM(e.pay) FROM emp e JOIN dept d ON e.dept = d.id "
        "GROUP BY d.name ORDER BY d.name",
        "SELECT id, pay FROM emp ORDER BY pay DESC, id LIMIT 5",
        "WITH top AS (SELECT dept, MAX(pay) AS m FROM emp GROUP BY dept) "
        "SELECT * FROM top ORDER BY dept",
        "SELECT COUNT(*) FROM rich",
        "SELECT name FROM dept WHERE id IN (SELECT dept FROM emp WHERE pay > 990) ORDER BY name",
        "SELECT id FROM emp WHERE nick IS NULL AND id < 50 UNION SELECT id FROM dept ORDER BY 1",
        "SELECT (SELECT MAX(pay) FROM emp), EXISTS (SELECT 1 FROM dept WHERE id = 2)",
        "SELECT pay FROM emp WHERE id = 77",
        "SELECT table_name FROM information_schema.tables WHERE table_name = 'dept'",
        "SHOW server_version",
        "SELECT ROW_NUMBER() OVER (ORDER BY pay, id) FROM emp WHERE dept = 2 LIMIT 3",
    };
    // Filled before any thread starts and only read afterwards, so the readers need no lock for
    // it.
    std::vector<std::string> alone;
    {
        auto guard = handle.read_lock_database();
        ASSERT_TRUE(guard.ok());
        for (const std::string& sql : reads) {
            ASSERT_TRUE(runs_as_shared_read(guard->engine(), sql)) << sql;
            alone.push_back(render(execute_shared_read(guard->shared_engine(), sql)));
            EXPECT_EQ(alone.back().substr(0, 3), "ok|") << sql << ": " << alone.back();
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 8; ++r) {
        // r is captured by value because the loop goes on changing it. The other locals are
        // captured by reference, so each thread has to be joined before the test returns.
        threads.emplace_back([&, r] {
            for (int round = 0; round < 15; ++round) {
                for (std::size_t i = 0; i < reads.size(); ++i) {
                    // Each reader starts at a different query, so different plans overlap. With 11
                    // reads, reader 3 begins at index 3 and reaches index 1 when i is 9.
                    const std::size_t q = (i + static_cast<std::size_t>(r)) % reads.size();
                    auto guard = handle.read_lock_database();
                    if (!guard.ok()) continue;
                    const std::string got =
                        render(execute_shared_read(guard->shared_engine(), reads[q]));
                    if (got != alone[q]) mismatches.fetch_add(1);
                    // This read does cover rows the writers change, and runs under the same guard
                    // as the one before. A total other than 2000 means it saw half of an update.
                    const QueryResult sum = execute_shared_read(
                        guard->shared_engine(), "SELECT SUM(balance) FROM accounts");
                    if (!sum.ok || sum.rows.at(0).at(0) != "2000") mismatches.fetch_add(1);
                }
            }
        });
    }
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int n = 0; !stop.load(); ++n) {
                auto guard = handle.lock_database();
                ASSERT_TRUE(guard.ok());
                const int a = n % 20 + 1;
                // Writer 0 pairs account 20 with 1, and writer 1 pairs it with 2. Were a and b
                // equal, the IN list would match one row, only the -3 would apply, and the total
                // would drop to 1997.
                const int b = (a + w) % 20 + 1;  // never a itself
                // The writers' keys start a million apart, so their inserts into events do not
                // collide on the primary key.
                const std::string id = std::to_string(w * 1000000 + n);
                ASSERT_TRUE(
                    execute_sql(guard->engine(), "INSERT INTO events VALUES (" + id + ", 'x')").ok);
                ASSERT_TRUE(execute_sql(guard->engine(),
                                        "UPDATE accounts SET balance = balance + CASE WHEN id = " +
                                            std::to_string(a) +
                                            " THEN -3 ELSE 3 END WHERE id IN (" +
                                            std::to_string(a) + ", " + std::to_string(b) + ")")
                                .ok);
            }
        });
    }
    // The first eight threads are the readers, which end by themselves. The writers loop until
    // stop is set, so joining one before that would wait forever; setting stop only after the
    // readers are done keeps writes going beside them.
    for (int r = 0; r < 8; ++r) threads[static_cast<std::size_t>(r)].join();
    stop.store(true);
    for (std::size_t t = 8; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace kivdb::test
