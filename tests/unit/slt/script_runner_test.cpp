// The record loop over a scripted backend: outcomes, conditions, halt, restart and labels.
#include "slt_runner/script_runner.h"

#include <gtest/gtest.h>

#include <map>

namespace kivdb::test {
namespace {

// Answers each SQL text from a table; unknown texts fail.
class TableBackend final : public SqlBackend {
  public:
    // The transparent comparator lets execute look up a string_view without building a string
    // first.
    std::map<std::string, SqlOutcome, std::less<>> answers;
    std::vector<std::string> seen;
    // Grows in step with seen, so entry i tells whether the i-th executed text was sent with a tag
    // request.
    std::vector<bool> tags_asked;
    int restarts = 0;
    bool restart_fails = false;

    SqlOutcome execute(std::string_view sql, bool with_tag) override {
        // Recorded before the lookup, so texts without an answer show up in seen as well.
        seen.emplace_back(sql);
        tags_asked.push_back(with_tag);
        const auto it = answers.find(sql);
        // The "Unsupported: " error lets a script provoke a failure simply by using a text that
        // has no answer.
        if (it == answers.end()) return {false, "Unsupported: " + std::string(sql), {}, {}, {}};
        // Returns a copy, so one answer can serve several records. The stored tag comes back
        // whatever with_tag says; the flag is only recorded.
        return it->second;
    }
    Status restart() override {
        ++restarts;
        if (restart_fails) return Error{"server did not come back"};
        return ok_status();
    }
};

// Builds a successful outcome. Leaving columns out means the backend reports no column count,
// which differs from reporting a count for a result without rows.
SqlOutcome rows(Rows r, std::optional<std::size_t> columns = std::nullopt) {
    // The tag must be built before r is moved into the outcome, since it needs the row count: two
    // rows give "SELECT 2".
    std::string tag = "SELECT " + std::to_string(r.size());
    return {true, "", std::move(r), columns, std::move(tag)};
}

// Parses the text under the name "t.slt", which then prefixes described failures, and runs it. The
// engine name is what skipif and onlyif conditions are matched against.
RunReport run(std::string_view text, TableBackend& backend, std::string_view engine = "qorkivdb") {
    auto script = parse_script(text, "t.slt");
    EXPECT_TRUE(script.ok());
    return run_script(*script, backend, engine);
}

TEST(SltRunner, ChecksStatementsAndErrors) {
    TableBackend b;
    b.answers["ok"] = rows({});
    b.answers["bad"] = {false, "relation \"x\" does not exist", {}, {}, {}};
    const RunReport r =
        run("statement ok\nok\n\n"                        // pass
            "statement ok\nbad\n\n"                       // unexpected error
            "statement error\nbad\n\n"                    // pass: any error
            "statement error does not exist\nbad\n\n"     // pass: fragment found
            "statement error permission denied\nbad\n\n"  // wrong error
            "statement error\nok\n",                      // unexpected success
            b);
    // Records one, three and four pass. The others fail in script order, which the indexes below
    // rely on.
    EXPECT_EQ(r.passed, 3u);
    EXPECT_EQ(r.failed, 3u);
    ASSERT_EQ(r.failures.size(), 3u);
    EXPECT_EQ(r.failures[0].kind, FailureKind::UnexpectedError);
    EXPECT_EQ(r.failures[0].line, 4u);
    EXPECT_EQ(r.failures[1].kind, FailureKind::WrongError);
    EXPECT_EQ(r.failures[2].kind, FailureKind::UnexpectedSuccess);
    EXPECT_EQ(describe(r.failures[1]),
              "t.slt:13: wrong error\n  > bad\n"
              "  expected an error containing 'permission denied'\n"
              "  actual error: relation \"x\" does not exist\n");
}

TEST(SltRunner, ChecksQueryResultsAndColumnCounts) {
    TableBackend b;
    // The empty text in the second row is what the script has to write as "(empty)".
    b.answers["two"] = rows({{"1", "x"}, {"2", ""}}, 2);
    // No rows but a known count of three columns, so a wrong number of type letters can be caught
    // even on an empty result.
    b.answers["none"] = rows({}, 3);
    const RunReport r =
        run("query IT\ntwo\n----\n1 x\n2 (empty)\n\n"  // pass
            "query I\ntwo\n----\n1\n2\n\n"             // column count
            "query III\nnone\n----\n\n"                // pass: no rows, three columns
            "query II\nnone\n\n"                       // column count known without rows
            "query I\nmissing\n----\n1\n",             // error
            b);
    EXPECT_EQ(r.passed, 2u);
    ASSERT_EQ(r.failures.size(), 3u);
    // The column count is checked against the type letters, "I" being one and the answer having
    // two, and this detail replaces any listing of rows.
    EXPECT_EQ(r.failures[0].detail, "  expected 1 columns, got 2\n");
    EXPECT_EQ(r.failures[1].detail, "  expected 2 columns, got 3\n");
    EXPECT_EQ(r.failures[2].kind, FailureKind::UnexpectedError);
}

// A tag line is asked for and compared after the rows; a record without one asks for none.
TEST(SltRunner, ChecksTagsWhereARecordNamesOne) {
    TableBackend b;
    b.answers["view"] = rows({{"q"}}, 1);
    // Replaces the "SELECT 1" tag that rows() made, so the second record's expectation of "SELECT
    // 1" fails although its rows match.
    b.answers["view"].tag = "V$AQ_QUEUES";
    b.answers["drop"] = {true, "", {}, {}, "DROP TABLE"};
    const RunReport r =
        run("query T\nview\n-- tag: V$AQ_QUEUES\n----\nq\n\n"  // pass
            "query T\nview\n-- tag: SELECT 1\n----\nq\n\n"     // wrong tag
            "query T\nview\n-- tag: SELECT 1\n----\nx\n\n"     // wrong rows: reported first
            "statement ok\ndrop\n-- tag: DROP TABLE\n\n"       // pass
            "statement ok\ndrop\n-- tag: DROP VIEW\n\n"        // wrong tag
            "statement ok\ndrop\n",                            // no tag asked
            b);
    EXPECT_EQ(r.passed, 3u);
    ASSERT_EQ(r.failures.size(), 3u);
    EXPECT_EQ(r.failures[0].kind, FailureKind::WrongTag);
    EXPECT_EQ(r.failures[0].detail, "  expected tag 'SELECT 1', got 'V$AQ_QUEUES'\n");
    EXPECT_EQ(r.failures[1].kind, FailureKind::WrongResult);
    EXPECT_EQ(r.failures[2].kind, FailureKind::WrongTag);
    // The three queries take six lines each and the first drop record four, so the second drop
    // record starts at 18 + 4 + 1 = 23.
    EXPECT_EQ(r.failures[2].line, 23u);
    // One entry per record run: the five with a tag line ask for a tag, the last does not.
    EXPECT_EQ(b.tags_asked, (std::vector<bool>{true, true, true, true, true, false}));
}

TEST(SltRunner, ConditionsHaltRestartAndLabels) {
    TableBackend b;
    b.answers["a"] = rows({{"1"}});
    b.answers["b"] = rows({{"2"}});
    const RunReport r =
        run("onlyif postgresql\nstatement ok\nnever\n\n"
            "skipif qorkivdb\nstatement ok\nnever\n\n"
            "query I nosort L\na\n----\n1\n\n"
            "restart\n\n"
            "query I nosort L\nb\n----\n2\n\n"  // right rows, but not what label L gave before
            "halt\n\n"
            "statement ok\nnever\n",
            b);
    // Only the two records ruled out by their conditions count as skipped; the statement after
    // halt is not counted at all.
    EXPECT_EQ(r.skipped, 2u);
    // Only the first labelled query counts as passed; restart and halt add nothing. The second one
    // matches its own expected rows but fails on the label, so the remembered result outlives the
    // restart.
    EXPECT_EQ(r.passed, 1u);
    EXPECT_EQ(b.restarts, 1);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].detail, "  result differs from the earlier query labelled 'L'\n");
    // "never" is absent, so neither skipped records nor those after halt reach the backend.
    EXPECT_EQ(b.seen, (std::vector<std::string>{"a", "b"}));

    TableBackend down;
    down.restart_fails = true;
    // A failed restart is reported as a failure of its own, even in a script with no SQL.
    const RunReport failed = run("restart\n", down);
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0].kind, FailureKind::RestartFailed);
}

TEST(SltRunner, HashThresholdShowsLargeResultsAsHashes) {
    TableBackend b;
    b.answers["many"] = rows({{"1"}, {"2"}, {"3"}});
    // Three values exceed the threshold of 2, so the mismatch shows a count and hash in place of
    // the rows, although the expectation is written as plain values.
    const RunReport r = run("hash-threshold 2\n\nquery I\nmany\n----\n1\n2\n", b);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].detail.find("3 values hashing to "), std::string::npos);
}

}  // namespace
}  // namespace kivdb::test
