// The statement entry's acknowledgement rule: a statement that logged something waits until the
// log is on disk up to its records (every earlier record included); one that logged nothing,
// a read of another session's commit not yet flushed included, is acknowledged at once.
#include "main/statement_entry.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../persistence/log_texts.h"
#include "../persistence/temp_dir.h"
#include "persistence/engine_persistence.h"
#include "persistence/flush_loop.h"
#include "persistence/persistence.h"
#include "persistence/wal_segment.h"
#include "pg/pg_session.h"
#include "state/engine.h"

namespace kivdb::test {

TEST(StatementEntry, OnlyAStatementThatLoggedWaitsForTheDisk) {
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    ASSERT_TRUE(attach_persistence(*engine, dir.path()).ok());
    EngineHandle handle(std::move(engine));
    const auto run = [&handle](SessionId session, std::string_view sql) {
        return qorkiv::run_session_statement(handle, session, sql);
    };
    const qorkiv::StatementOutcome created = run(1, "CREATE TABLE t (id INTEGER)");
    ASSERT_TRUE(created.result.ok);
    ASSERT_TRUE(qorkiv::wait_for_log(handle, created.log_lsn).ok());

    // No flusher runs: session 1's commit stays queued until someone writes it.
    ASSERT_TRUE(run(1, "BEGIN").result.ok);
    ASSERT_TRUE(run(1, "INSERT INTO t VALUES (1)").result.ok);
    const qorkiv::StatementOutcome commit = run(1, "COMMIT");
    ASSERT_TRUE(commit.result.ok);
    ASSERT_GT(commit.log_lsn, handle.log_sync().durable_lsn());

    struct Case {
        const char* sql;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"SELECT id FROM t", false},  // reads log nothing
        {"BEGIN", false},
        {"SELECT id FROM t", false},
        {"ROLLBACK", false},
        {"INSERT INTO t VALUES (2)", true},  // its record follows session 1's commit
    };
    for (const Case& c : cases) {
        const qorkiv::StatementOutcome outcome = run(2, c.sql);
        ASSERT_TRUE(outcome.result.ok) << c.sql;
        if (c.waits) {
            EXPECT_GT(outcome.log_lsn, commit.log_lsn) << c.sql;
        } else {
            EXPECT_EQ(outcome.log_lsn, 0U) << c.sql;
        }
    }

    ASSERT_TRUE(qorkiv::wait_for_log(handle, commit.log_lsn).ok());
    EXPECT_GE(handle.log_sync().durable_lsn(), commit.log_lsn);
    const std::vector<std::string> texts = log_texts(dir.path());
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        return text.find("INSERT INTO t") != std::string::npos;
    }));
}

// A wait cut short inside a transaction aborts it: its change is undone, its next statement
// fails 25P02 and its COMMIT is answered ROLLBACK. A session asked to end still has its
// transaction rolled back while another statement holds the engine, so no row stays locked.
TEST(StatementEntry, ACutWaitAbortsItsTransactionAndAnEndedSessionLeavesNoLock) {
    EngineHandle handle(std::make_unique<Engine>());
    SessionRegistry& sessions = handle.activity().sessions;
    const SessionId holder = sessions.register_connection("holder");
    const SessionId waiter = sessions.register_connection("waiter");
    const auto run = [&handle](SessionId session, std::string_view sql) {
        return qorkiv::run_session_statement(handle, session, sql);
    };
    for (const char* sql : {"CREATE TABLE kv (k INT PRIMARY KEY, n INT)",
                            "CREATE TABLE m (k INT PRIMARY KEY)", "INSERT INTO kv VALUES (1, 0)"}) {
        ASSERT_TRUE(run(holder, sql).result.ok) << sql;
    }
    ASSERT_TRUE(run(holder, "BEGIN").result.ok);
    ASSERT_TRUE(run(holder, "UPDATE kv SET n = n + 1 WHERE k = 1").result.ok);

    ASSERT_TRUE(run(waiter, "BEGIN").result.ok);
    ASSERT_TRUE(run(waiter, "INSERT INTO m VALUES (1)").result.ok);
    sessions.entry(waiter)->control.lock_timeout_ms = 50;
    const qorkiv::StatementOutcome cut = run(waiter, "UPDATE kv SET n = n + 100 WHERE k = 1");
    EXPECT_EQ(cut.result.sqlstate, "55P03");
    EXPECT_TRUE(cut.wait_cut);
    EXPECT_TRUE(cut.transaction_open);
    EXPECT_TRUE(cut.transaction_lost);
    EXPECT_EQ(run(waiter, "INSERT INTO m VALUES (2)").result.sqlstate, "25P02");
    EXPECT_EQ(run(waiter, "COMMIT").result.message, "ROLLBACK");
    EXPECT_EQ(run(waiter, "SELECT count(*) FROM m").result.rows.at(0).at(0), "0");

    // Ended while a statement of the server's holds the engine longer than a stop poll.
    ASSERT_TRUE(sessions.request_stop(holder, StopRequest::Terminate));
    std::thread end;
    {
        auto busy = handle.lock_database();
        ASSERT_TRUE(busy.ok());
        end = std::thread([&] { qorkiv::rollback_session_transaction(handle, holder); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    end.join();
    EXPECT_FALSE(handle.in_transaction(holder));
    EXPECT_TRUE(run(waiter, "UPDATE kv SET n = n + 100 WHERE k = 1").result.ok);
    EXPECT_EQ(run(waiter, "SELECT n FROM kv").result.rows.at(0).at(0), "100");
}

// A COMMIT hands the engine on before its records are written, so the next statement may rest
// on them. When that write fails, neither is acknowledged; once the log can be written again,
// both reach it, the commit first.

}  // namespace kivdb::test
