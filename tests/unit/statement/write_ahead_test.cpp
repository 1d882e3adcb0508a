// The write-ahead stage, the statement-nesting record and the common exit, against a fake
// statement log and undo journal.
#include "statement/write_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/engine.h"
#include "statement/execute_sql.h"
#include "statement/statement_exit.h"

namespace kivdb::test {

namespace {

// Records what the entry asks of the log; "durable" holds the settled records in order.
struct FakeLogState {
    // Tickets are indexes into this vector, so settling or withdrawing a record copies its text
    // elsewhere and leaves the entry in place. Erasing one would make later tickets point at the
    // wrong text.
    std::vector<std::string> queued;
    std::vector<std::string> durable;
    std::vector<std::string> withdrawn;
    // Any text here makes append fail with it before the record is queued, so a refused append
    // leaves no trace in the vectors above.
    std::string fail_appends_with;
    bool checkpoint_due = false;
    std::string fail_checkpoint_with;
    // Counts attempts, not successes: checkpoint increments this before it looks at the failure
    // text.
    int checkpoints = 0;
};

// The engine owns this object while the test keeps the state, so a test can set failures and read
// records through its own FakeLogState. The state must outlive the log, which holds just a
// reference.
class FakeLog : public StatementLog {
  public:
    explicit FakeLog(FakeLogState& state) : state_(state) {}
    Result<LogTicket> append(std::string_view text) override {
        if (!state_.fail_appends_with.empty()) return Error{state_.fail_appends_with};
        state_.queued.emplace_back(text);
        // The ticket is the index of the record just pushed, so the first append on a fresh state
        // gives 0. An unknown ticket makes at() throw in settle or withdraw.
        return LogTicket{state_.queued.size() - 1};
    }
    void settle(LogTicket ticket) override { state_.durable.push_back(state_.queued.at(ticket)); }
    void withdraw(LogTicket ticket) override {
        state_.withdrawn.push_back(state_.queued.at(ticket));
    }
    // Taking a checkpoint does not clear the flag. It stays due until the test changes it, so the
    // checkpoint count alone shows which statements triggered one.
    bool checkpoint_due() const override { return state_.checkpoint_due; }
    Status checkpoint(Engine& /*engine*/) override {
        ++state_.checkpoints;
        if (!state_.fail_checkpoint_with.empty()) return Error{state_.fail_checkpoint_with};
        return ok_status();
    }

  private:
    FakeLogState& state_;
};

// Keeps its own copy of the statement's text, so a later record or revert can show which statement
// the snapshot was captured for.
struct FakeSnapshot : UndoSnapshot {
    explicit FakeSnapshot(std::string t) : text(std::move(t)) {}
    std::string text;
};

// Each capture notes the text, and its snapshot then ends up in recorded, in reverted or in
// neither. The last is what a success outside a transaction gives.
struct FakeJournalState {
    std::vector<std::string> captured;
    std::vector<std::string> recorded;
    std::vector<std::string> reverted;
};

class FakeJournal : public UndoJournal {
  public:
    explicit FakeJournal(FakeJournalState& state) : state_(state) {}
    std::unique_ptr<UndoSnapshot> capture(Engine& /*engine*/, const Statement& s) override {
        state_.captured.emplace_back(s.text);
        return std::make_unique<FakeSnapshot>(std::string(s.text));
    }
    void record(Engine& /*engine*/, std::unique_ptr<UndoSnapshot> snapshot) override {
        // The downcast holds because capture is the source of the snapshots handed back here, and
        // it makes nothing but FakeSnapshot.
        state_.recorded.push_back(static_cast<FakeSnapshot&>(*snapshot).text);
    }
    void revert(Engine& /*engine*/, std::unique_ptr<UndoSnapshot> snapshot) override {
        state_.reverted.push_back(static_cast<FakeSnapshot&>(*snapshot).text);
    }

  private:
    FakeJournalState& state_;
};

// The fakes inside the engine refer to log and journal, so those two are declared first: members
// are destroyed in reverse order, and the engine goes before the states it points into.
struct LoggedEngine {
    LoggedEngine() {
        engine.statement_log = std::make_unique<FakeLog>(log);
        engine.undo_journal = std::make_unique<FakeJournal>(journal);
    }
    FakeLogState log;
    FakeJournalState journal;
    Engine engine;
};

// Needs no table t in the engine and can be run repeatedly on it, so the tests use it without any
// setup.
constexpr std::string_view kSucceeds = "ALTER TABLE t FORCE ROW LEVEL SECURITY";
// Has a logged prefix but names a missing table, so it gets as far as the log and the journal and
// fails only when it runs.
constexpr std::string_view kFails = "INSERT INTO no_such_table VALUES (1)";

}  // namespace

// "UPDATES x" and "DELETED y" count as logged because the prefix alone matches. "CALLP()" does
// not, so CALL needs more than its four letters to match.
TEST(WriteAhead, LoggedPrefixesHaveNoWordBoundary) {
    for (std::string_view text :
         {"INSERT INTO t VALUES (1)", "UPDATES x", "DELETED y", "CALL p()",
          "CREATE INDEX i ON t (c)", "CREATE BITMAP INDEX I ON T (C)", "DROP PROPERTY GRAPH g",
          "CREATE POLICY P ON T", "MERGE INTO T"}) {
        EXPECT_TRUE(is_logged_statement(text)) << text;
    }
    for (std::string_view text : {"CALLP()", "VACUUM", "SELECT 1"}) {
        EXPECT_FALSE(is_logged_statement(text)) << text;
    }
}

// The statement is recorded without its trailing blank and semicolon but in the letter case it was
// typed in, so the expected record is lower case.
TEST(WriteAhead, SuccessfulStatementIsLoggedOnceAsNormalised) {
    LoggedEngine e;
    const QueryResult result = execute_sql(e.engine, "alter table t force row level security ;");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(e.log.durable, (std::vector<std::string>{"alter table t force row level security"}));
    EXPECT_TRUE(e.log.withdrawn.empty());
    EXPECT_TRUE(e.journal.reverted.empty());
    EXPECT_TRUE(e.journal.recorded.empty());  // no transaction: nothing to keep for ROLLBACK
}

// The record is appended and the snapshot captured before the statement runs. Its failure must
// then undo both: the ticket is withdrawn instead of settled, and the snapshot is reverted.
TEST(WriteAhead, FailedStatementIsUndoneAndWithdrawn) {
    LoggedEngine e;
    const QueryResult result = execute_sql(e.engine, kFails);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(e.log.durable.empty());
    EXPECT_EQ(e.log.withdrawn, (std::vector<std::string>{std::string(kFails)}));
    EXPECT_EQ(e.journal.reverted, (std::vector<std::string>{std::string(kFails)}));
}

// Both statements succeed, yet neither reaches append or capture. A statement that is not logged
// does not pay for a snapshot either.
TEST(WriteAhead, UnloggedStatementsLeaveNoRecord) {
    LoggedEngine e;
    EXPECT_TRUE(execute_sql(e.engine, "SET max_result_rows = 5").ok);
    EXPECT_TRUE(execute_sql(e.engine, "DEMOTE").ok);
    EXPECT_TRUE(e.log.queued.empty());
    EXPECT_TRUE(e.journal.captured.empty());
}

// The append comes before the snapshot and before execution. When it fails, the statement must not
// run at all, which the empty table set and the empty capture list show.
TEST(WriteAhead, FailedAppendStopsTheStatement) {
    LoggedEngine e;
    e.log.fail_appends_with = "disk full";
    const QueryResult result = execute_sql(e.engine, std::string(kSucceeds));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "WAL write failed: disk full — mutation aborted for data safety");
    EXPECT_TRUE(e.engine.rls_enabled_tables.empty());
    EXPECT_TRUE(e.journal.captured.empty());
}

// The flag is set directly, without a BEGIN. The good statement goes to the pending list and its
// snapshot is recorded for ROLLBACK; the failing one is reverted at once by itself and never
// becomes pending. The log sees neither.
TEST(WriteAhead, InsideATransactionStatementsWaitForCommit) {
    LoggedEngine e;
    e.engine.transaction.in_transaction = true;
    ASSERT_TRUE(execute_sql(e.engine, kSucceeds).ok);
    EXPECT_FALSE(execute_sql(e.engine, kFails).ok);
    EXPECT_TRUE(e.log.queued.empty());
    EXPECT_EQ(e.engine.transaction.pending_statements,
              (std::vector<std::string>{std::string(kSucceeds)}));
    EXPECT_EQ(e.journal.recorded, (std::vector<std::string>{std::string(kSucceeds)}));
    EXPECT_EQ(e.journal.reverted, (std::vector<std::string>{std::string(kFails)}));
}

TEST(WriteAhead, NestedStatementIsLoggedOnlyByTheOutermostLoggedStatement) {
    LoggedEngine e;
    {
        // A CALL whose body runs an INSERT and a self-logging CREATE FUNCTION.
        StatementScope call(e.engine);
        ASSERT_TRUE(record_statement(e.engine, "CALL p()", true).ok());
        {
            StatementScope body(e.engine);
            ASSERT_TRUE(record_statement(e.engine, "INSERT INTO t VALUES (1)", true).ok());
            // Even a statement that logs itself reports success here without adding a record,
            // because the CALL around it is already logged and replaying that would run the body
            // again.
            ASSERT_TRUE(log_own_statement(e.engine, "CREATE FUNCTION f() ...").ok());
            body.finish(true);
        }
        call.finish(true);
    }
    EXPECT_EQ(e.log.durable, (std::vector<std::string>{"CALL p()"}));

    // A statement run from an unlogged one (DML in a function called by a SELECT) logs itself.
    e.log = {};
    {
        // This scope never calls record_statement, so its frame counts as unlogged and the
        // statements inside it are each the outermost logged one.
        StatementScope select(e.engine);
        {
            StatementScope insert(e.engine);
            ASSERT_TRUE(record_statement(e.engine, "INSERT INTO t VALUES (2)", true).ok());
            insert.finish(true);
        }
        {
            StatementScope failing(e.engine);
            ASSERT_TRUE(record_statement(e.engine, "INSERT INTO t VALUES ('x')", true).ok());
            // A failed inner statement withdraws its own record only; the INSERT settled before it
            // under the same SELECT stays durable.
            failing.finish(false);
        }
        select.finish(true);
    }
    EXPECT_EQ(e.log.durable, (std::vector<std::string>{"INSERT INTO t VALUES (2)"}));
    EXPECT_EQ(e.log.withdrawn, (std::vector<std::string>{"INSERT INTO t VALUES ('x')"}));
    // Every scope must take its frame off again, whether it finished with true, with false or not
    // at all.
    EXPECT_TRUE(e.engine.statement().nesting.frames.empty());
}

// finish is never reached, so the scope's destructor has to treat the statement as failed while
// the exception passes through, withdrawing the record and removing the frame.
TEST(WriteAhead, StatementUnwoundByAnExceptionIsWithdrawn) {
    LoggedEngine e;
    try {
        StatementScope scope(e.engine);
        ASSERT_TRUE(record_statement(e.engine, "DELETE FROM t", true).ok());
        throw std::runtime_error("handler threw");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(e.log.withdrawn, (std::vector<std::string>{"DELETE FROM t"}));
    EXPECT_TRUE(e.engine.statement().nesting.frames.empty());
}

TEST(StatementExit, AutomaticCheckpointAfterLoggedSuccessOutsideTransactions) {
    LoggedEngine e;
    e.log.checkpoint_due = true;
    ASSERT_TRUE(execute_sql(e.engine, kSucceeds).ok);
    EXPECT_EQ(e.log.checkpoints, 1);
    // The checkpoint is still due here, so a count that stays at 1 after a failed and an unlogged
    // statement shows that neither of them triggers one.
    EXPECT_FALSE(execute_sql(e.engine, kFails).ok);
    EXPECT_TRUE(execute_sql(e.engine, "SET max_result_rows = 1").ok);
    EXPECT_EQ(e.log.checkpoints, 1);
    // Inside a transaction the due checkpoint is still taken, of the committed state: a long
    // transaction must not hold the log's growth back.
    e.engine.transaction.in_transaction = true;
    ASSERT_TRUE(execute_sql(e.engine, kSucceeds).ok);
    EXPECT_EQ(e.log.checkpoints, 2);

    e.engine.transaction.in_transaction = false;
    e.log.fail_checkpoint_with = "no space";
    // Capturing has to begin before the statement runs. A failed checkpoint is reported on stderr
    // alone, and the statement that triggered it still succeeds.
    testing::internal::CaptureStderr();
    const QueryResult result = execute_sql(e.engine, kSucceeds);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CHECKPOINT] WARNING: auto-checkpoint failed: no space\n");
    EXPECT_TRUE(result.ok);
}

TEST(StatementExit, RowCapCutsLongResults) {
    // Builds n rows of one cell holding "0" up to n-1.
    const auto rows = [](int n) {
        std::vector<ResultRow> out;
        for (int i = 0; i < n; ++i) out.push_back({std::to_string(i)});
        return QueryResult::rowset({{"n", 23, ValueType::Integer}}, out);
    };
    QueryResult three = rows(3);
    apply_result_row_cap(three, 2);
    EXPECT_EQ(three.rows.size(), 2U);
    EXPECT_EQ(three.message,
              "SELECT 2 — WARNING: Result truncated from 3 to 2 rows (max_result_rows=2). Use "
              "LIMIT or SET max_result_rows to adjust.");
    // The RETURNING rows of a write keep the write's count.
    QueryResult returned = rows(3);
    // Replaces the "SELECT 3" tag. For a SELECT the cap rewrites the count to the rows kept, but a
    // write changed three rows however many are shown.
    returned.message = "UPDATE 3";
    apply_result_row_cap(returned, 2);
    EXPECT_EQ(returned.rows.size(), 2U);
    EXPECT_EQ(returned.message,
              "UPDATE 3 — WARNING: Result truncated from 3 to 2 rows (max_result_rows=2). Use "
              "LIMIT or SET max_result_rows to adjust.");
    // A result exactly as long as the cap is not cut and gets no warning.
    QueryResult exact = rows(2);
    apply_result_row_cap(exact, 2);
    EXPECT_EQ(exact.message, "SELECT 2");
    // A cap of 0 means no limit, not an empty result.
    QueryResult uncapped = rows(3);
    apply_result_row_cap(uncapped, 0);
    EXPECT_EQ(uncapped.rows.size(), 3U);
    QueryResult failed = QueryResult::error("boom");
    apply_result_row_cap(failed, 1);
    EXPECT_EQ(failed.message, "boom");
}

// Resizing the frames stands in for 64 running statements, so the next one would be the 65th and
// is refused before it runs.
TEST(StatementExit, NestingDeeperThanTheLimitIsRefused) {
    Engine engine;
    engine.statement().nesting.frames.resize(kMaxStatementDepth);
    const QueryResult result = execute_sql(engine, "SELECT 1");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "statement nesting too deep: more than 64 statements running inside each other");
}

}  // namespace kivdb::test
