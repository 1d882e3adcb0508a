// Foreign data, XA and restore points; scheduled jobs and DBMS_SCHEDULER with named arguments;
// the DBMS_LOB text functions.
#include <gtest/gtest.h>

#include "answer_steps.h"
#include "compat/named_arguments.h"

namespace kivdb::test {
namespace {

// Walks through servers, user mappings, foreign tables and publications in the order they depend
// on each other, then checks the table's data and the records kept for the rest.
TEST(ForeignData, ServersMappingsAndForeignTables) {
    Engine engine;
    // A mapping needs its server, so the first step fails. Server names fold, which lets SRV2 find
    // Srv2. A foreign table takes rows like a local one, and that row is what later shows whether
    // a repeated CREATE replaced the table.
    const AnswerStep steps[] = {
        {"CREATE USER MAPPING FOR admin SERVER other", "server \"other\" does not exist", false},
        {"CREATE SERVER srv FOREIGN DATA WRAPPER postgres_fdw", "CREATE SERVER"},
        {"CREATE SERVER IF NOT EXISTS Srv2 FOREIGN DATA WRAPPER x", "CREATE SERVER"},
        {"CREATE USER MAPPING FOR admin SERVER srv", "CREATE USER MAPPING"},
        {"CREATE USER MAPPING FOR admin SERVER SRV2 OPTIONS (user 'x')", "CREATE USER MAPPING"},
        {"CREATE FOREIGN TABLE ft (id INTEGER) SERVER srv", "CREATE FOREIGN TABLE"},
        {"INSERT INTO ft VALUES (1)", "INSERT 0 1"},
        // A name in use is never dropped: the inner CREATE TABLE answers for it.
        {"create foreign table ft (id INTEGER) server srv", "Table 'ft' already exists", false},
        {"CREATE FOREIGN TABLE IF NOT EXISTS ft (x TEXT) SERVER srv", "CREATE FOREIGN TABLE"},
        {"IMPORT FOREIGN SCHEMA public FROM SERVER srv INTO public", "IMPORT FOREIGN SCHEMA"},
        {"CREATE PUBLICATION Pub1 FOR ALL TABLES", "CREATE PUBLICATION"},
        {"DROP PUBLICATION pub1", "DROP PUBLICATION"},
        {"ALTER PUBLICATION pub1 ADD TABLE ft", "ALTER"},
        {"DROP VECTOR INDEX nosuch", "DROP VECTOR INDEX"},
    };
    expect_answers(engine, steps);
    // Two more CREATE FOREIGN TABLE statements named ft after the row went in: one was refused and
    // one did nothing. A count of 1 shows that neither replaced the table.
    EXPECT_EQ(first_cell(engine, "SELECT count(*) FROM ft"), "1");
    // Records are kept under a kind, a colon and the folded name, so dropping pub1 removes what
    // was created as Pub1. The ALTER PUBLICATION that follows the drop answers its tag but must
    // not bring the record back.
    EXPECT_FALSE(engine.features.compat_objects.contains("publication:pub1"));
    EXPECT_TRUE(engine.features.compat_objects.contains("fdw_server:srv2"));
}

// Takes one branch from start to commit and reads its state through XA RECOVER after each
// statement, as a client would.
TEST(ForeignData, XaBranchesMoveThroughTheirStates) {
    Engine engine;
    // Looks a branch up by its xid and answers its state, or gone when it is not listed. Both
    // returns must have the same type because the lambda's return type is deduced, so the fallback
    // is built as a std::string and not left as a literal.
    const auto state_of = [&](const std::string& xid) {
        const QueryResult rows = execute_sql(engine, "XA RECOVER");
        for (const ResultRow& row : rows.rows) {
            if (row[0] == xid) return row[1];
        }
        return std::string("gone");
    };
    // Ending a branch that was never started is accepted, but it must not create one.
    ASSERT_TRUE(execute_sql(engine, "XA END 'never'").ok);
    EXPECT_EQ(state_of("never"), "gone");
    // The records kept beside the branches (servers, job runs) are no branches.
    ASSERT_TRUE(execute_sql(engine, "CREATE SERVER srv FOREIGN DATA WRAPPER postgres_fdw").ok);
    ASSERT_TRUE(execute_sql(engine, "CREATE SCHEDULED JOB tick AS SELECT 1").ok);
    // Running the job leaves a history record beside the server's, so the empty list that follows
    // is a real test of the filter and not just of an empty store.
    ASSERT_TRUE(execute_sql(engine, "RUN SCHEDULED JOB tick").ok);
    EXPECT_EQ(execute_sql(engine, "XA RECOVER").rows.size(), 0U);
    ASSERT_TRUE(execute_sql(engine, "XA START 'tx1'").ok);
    const QueryResult listed = execute_sql(engine, "XA RECOVER");
    ASSERT_EQ(listed.columns.size(), 2U);
    EXPECT_EQ(listed.columns[0].name, "xid");
    EXPECT_EQ(listed.columns[1].name, "state");
    EXPECT_EQ(state_of("tx1"), "ACTIVE");
    ASSERT_TRUE(execute_sql(engine, "XA END 'tx1'").ok);
    EXPECT_EQ(state_of("tx1"), "IDLE");
    ASSERT_TRUE(execute_sql(engine, "XA PREPARE 'tx1'").ok);
    EXPECT_EQ(state_of("tx1"), "PREPARED");
    // The commit comes after the PREPARED state has been seen. It takes the branch off the list
    // and does not leave it there in a finished state.
    EXPECT_EQ(execute_sql(engine, "XA COMMIT 'tx1'").message, "XA COMMIT");
    EXPECT_EQ(state_of("tx1"), "gone");
}

// Runs jobs through their whole life by both routes, the SCHEDULED JOB statements and
// DBMS_SCHEDULER, then checks which jobs are left and what a failed run recorded.
TEST(ScheduledJobs, CreateAlterRunDrop) {
    Engine engine;
    // The nightly job deletes from this table. Without it the runs below would answer FAILED and
    // not OK.
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE log (id INTEGER)").ok);
    // A failing job body is reported in the message while RUN itself succeeds, so that step
    // carries no false. DISABLE does not stop a run asked for by hand. The SCHEDULED JOB
    // statements fold names and CREATE_JOB keeps them as quoted, so RUN SCHEDULED JOB NIGHTLY
    // looks for nightly and does not find the job stored as NIGHTLY.
    const AnswerStep steps[] = {
        {"CREATE SCHEDULED JOB Nightly DAILY AS DELETE FROM log", "CREATE SCHEDULED JOB nightly"},
        {"RUN SCHEDULED JOB nightly", "RUN JOB nightly — OK"},
        {"ALTER SCHEDULED JOB nightly DISABLE", "JOB nightly DISABLED"},
        {"RUN SCHEDULED JOB Nightly;", "RUN JOB nightly — OK"},
        {"ALTER SCHEDULED JOB nightly PAUSE", "Scheduled job 'nightly' not found", false},
        {"ALTER SCHEDULED JOB nightly ENABLE", "JOB nightly ENABLED"},
        {"CREATE SCHEDULED JOB broken AS 'INSERT INTO nosuch VALUES (1)'",
         "CREATE SCHEDULED JOB broken"},
        {"RUN SCHEDULED JOB broken", "RUN JOB broken — FAILED"},
        // A job that runs itself stops at the nesting limit.
        {"CREATE SCHEDULED JOB again AS RUN SCHEDULED JOB again", "CREATE SCHEDULED JOB again"},
        {"RUN SCHEDULED JOB again", "RUN JOB again — OK"},
        // A name is one job's.
        {"CREATE SCHEDULED JOB nightly HOURLY", "scheduled job \"nightly\" already exists", false},
        // A REPEAT clause names one interval word; what is not understood is refused, however
        // the statement reads further on.
        {"CREATE SCHEDULED JOB cron REPEAT */5 * * * * AS SELECT 1",
         "unrecognised job interval \"*/5 * * * *\": use HOURLY, DAILY, MINUTELY or EVERY MINUTE",
         false},
        {"CREATE SCHEDULED JOB cron REPEAT 300 AS 'SELECT ''HOURLY'''",
         "unrecognised job interval \"300\": use HOURLY, DAILY, MINUTELY or EVERY MINUTE", false},
        {"CREATE SCHEDULED JOB tick REPEAT every minute AS SELECT 1", "CREATE SCHEDULED JOB tick"},
        {"DROP SCHEDULED JOB tick", "DROP SCHEDULED JOB tick"},
        {"DROP SCHEDULED JOB nightly", "DROP SCHEDULED JOB nightly"},
        {"DROP SCHEDULED JOB nightly", "Scheduled job 'nightly' not found", false},
        {"CALL DBMS_SCHEDULER.CREATE_JOB(job_name => 'NIGHTLY', job_action => 'DELETE FROM logs', "
         "repeat_interval => 'FREQ=HOURLY')",
         "DBMS_SCHEDULER"},
        {"RUN SCHEDULED JOB NIGHTLY", "Scheduled job 'nightly' not found", false},
        {"BEGIN DBMS_SCHEDULER.CREATE_JOB(job_name => 'off', enabled => FALSE, "
         "repeat_interval => 'FREQ=MINUTELY;INTERVAL=5'); END;",
         "DO"},  // a block: the call inside it records the job
        {"CALL DBMS_SCHEDULER.DROP_JOB('Off')", "DBMS_SCHEDULER"},
        {"CALL DBMS_SCHEDULER.DROP_JOB", "DBMS_SCHEDULER"},
    };
    expect_answers(engine, steps);
    const auto& jobs = engine.features.scheduled_jobs;
    // Left are broken, again and NIGHTLY. The job off was created inside the block and removed by
    // DROP_JOB('Off'), which ignores case. The DROP_JOB without a name removed nothing.
    ASSERT_EQ(jobs.size(), 3U);
    EXPECT_EQ(jobs[0].name, "broken");
    // The body was given as a quoted string and is stored without its outer quotes, ready to run
    // as a statement.
    EXPECT_EQ(jobs[0].sql, "INSERT INTO nosuch VALUES (1)");
    EXPECT_EQ(jobs[1].name, "again");
    EXPECT_EQ(jobs[2].name, "NIGHTLY");
    // FREQ=HOURLY becomes 60 times 60, or 3600 seconds.
    EXPECT_EQ(jobs[2].interval_seconds, 3600U);
    // The key goes on after the job's name, so the record is searched for by its prefix. The
    // closing colon keeps a job whose name only begins with broken from matching.
    const auto failed = std::find_if(
        engine.features.compat_objects.begin(), engine.features.compat_objects.end(),
        [](const auto& entry) { return entry.first.starts_with("job_history:broken:"); });
    // Must stop the test here, as the next check reads through the iterator and the end iterator
    // must not be dereferenced.
    ASSERT_NE(failed, engine.features.compat_objects.end());
    EXPECT_TRUE(failed->second.starts_with("FAILED|")) << failed->second;
}

TEST(ScheduledJobs, NamedArgumentValues) {
    struct Case {
        std::string_view statement;
        std::string_view name;
        // Keeps two outcomes apart: no value when the argument is missing or its quote is never
        // closed, and an empty string when it was given as ''.
        std::optional<std::string> value;
    };
    // A quoted value keeps its case and loses its quotes. A bare value ends at the comma or the
    // closing parenthesis, with the spaces around it trimmed, so the padded last reads as last.
    const Case cases[] = {
        {"CREATE_JOB(job_name => 'NIGHTLY', x => 1)", "job_name", "NIGHTLY"},
        {"CREATE_JOB(JOB_NAME => 'x')", "job_name", "x"},
        {"CREATE_JOB(job_name=>'tight')", "job_name", "tight"},
        {"CREATE_JOB(job_name => daily_purge, job_action => 'x')", "job_name", "daily_purge"},
        {"CREATE_JOB(job_name =>   last )", "job_name", "last"},
        {"CREATE_JOB(job_name => 'open", "job_name", std::nullopt},
        {"CREATE_JOB(job_action => 'x')", "job_name", std::nullopt},
        {"CREATE_JOB(my_job_name => 'suffix')", "job_name", "suffix"},
        {"CREATE_JOB(job_name => '')", "job_name", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(named_arg_value(c.statement, c.name), c.value) << c.statement;
    }
}

TEST(LobTextFunctions, AnswerFromTheirArguments) {
    Engine engine;
    // GETLENGTH counts bytes, so é in UTF-8 gives 2, and a bare word counts as its own text.
    // SUBSTR takes the amount before the position: 2, 2 on hello gives el, and a missing position
    // means the start. A position past the end gives an empty string. An amount of -1, or the
    // largest unsigned 64-bit value, takes all the rest, which from position 2 is ello.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"CALL DBMS_LOB.INSTR('hello', 'l')", "3"},
        {"CALL DBMS_LOB.INSTR('hello', 'z')", "0"},
        {"CALL DBMS_LOB.INSTR('hello')", "1"},
        {"CALL DBMS_LOB.INSTR('hello', 'l', 1, 2)", "0"},
        {"CALL DBMS_LOB.APPEND('ab', 'cd')", "abcd"},
        {"CALL DBMS_LOB.APPEND('ab')", "ab"},
        {"CALL DBMS_LOB.GETLENGTH('abc')", "3"},
        {"CALL DBMS_LOB.GETLENGTH('é')", "2"},
        {"CALL DBMS_LOB.GETLENGTH(name)", "4"},
        {"CALL DBMS_LOB.SUBSTR('hello', 2, 2)", "el"},
        {"CALL DBMS_LOB.SUBSTR('hello', 2)", "he"},
        {"CALL DBMS_LOB.SUBSTR('hello')", "hello"},
        {"CALL DBMS_LOB.SUBSTR('hello', 2, 9)", ""},
        {"CALL DBMS_LOB.SUBSTR('hello', -1, 2)", "ello"},
        {"CALL DBMS_LOB.SUBSTR('hello', 18446744073709551615, 2)", "ello"},
    };
    for (const auto& [sql, cell] : cases) {
        const QueryResult result = execute_sql(engine, sql);
        // Ends the test at the first refused call, with its statement and message shown, before
        // the row of a failed result is read.
        ASSERT_TRUE(result.ok) << sql << ": " << result.message;
        ASSERT_EQ(result.rows.size(), 1U) << sql;
        EXPECT_EQ(result.rows[0][0], cell) << sql;
    }
    // Without parentheses the call is not answered here and goes on down the dispatch.
    EXPECT_NE(execute_sql(engine, "CALL DBMS_LOB.INSTR").columns.size(), 1U);
}

}  // namespace
}  // namespace kivdb::test
