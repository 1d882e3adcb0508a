// The V$ name families: which view a name written in FROM picks, in the tables' order, and the
// tag a view answers with.
#include "catalog_views/v_view_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/statement_history.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "unit/core/history_runs.h"

namespace kivdb {
namespace {

// Covers two things behind the V$ views: how a name in FROM is matched to a view and which tag the
// answer carries, and how StatementHistory gathers runs. The name tests call pick_v_view directly
// and then go through execute_sql. The history tests write runs into journals and read them back
// merged, first with one journal and then with several whose runs interleave.
struct PickCase {
    std::string_view name;
    VViewMatch match;
    std::string_view view;
};

// A family can take in longer names, so order matters: v$sqlarea falls to V$SQL, but v$sql_plan
// must reach its own view first, and v$locked_object must not end at V$LOCK. Unknown means the
// name looks like a family but fits no view, as v$log_history does; NotRouted leaves the name to
// others, as with v$database. In both cases the view is empty.
TEST(VViewNames, FamiliesPickTheFirstViewInOrder) {
    const PickCase cases[] = {
        {"v$session", VViewMatch::View, "V$SESSION"},
        {"V$SESSION_HISTORY", VViewMatch::Unknown, ""},
        {"v$sqlarea", VViewMatch::View, "V$SQL"},
        {"v$sql_plan", VViewMatch::View, "V$SQL_PLAN"},
        {"v$sql_monitor", VViewMatch::View, "V$SQL_MONITOR"},
        {"v$locked_object", VViewMatch::View, "V$LOCKED_OBJECT"},
        {"v$lock", VViewMatch::View, "V$LOCK"},
        {"v$sesstat", VViewMatch::View, "V$SESSTAT"},
        {"v$wait_events", VViewMatch::View, "V$SYSTEM_EVENT"},
        {"v$log", VViewMatch::View, "V$LOG"},
        {"v$log_history", VViewMatch::Unknown, ""},
        {"v$dataguard_status", VViewMatch::View, "V$DATAGUARD_CONFIG"},
        {"v$kivgate_status", VViewMatch::View, "V$KIVGATE_STATUS"},
        {"v$kivgate_replicat", VViewMatch::View, "V$KIVGATE_EXTRACT"},
        {"v$aq_queue_tables", VViewMatch::View, "V$AQ_"},
        {"v$shards", VViewMatch::View, "V$SHARD"},
        {"v$resource_limit", VViewMatch::Unknown, ""},
        {"v$resource_plan", VViewMatch::View, "V$RESOURCE_PLAN"},
        {"v$database", VViewMatch::NotRouted, ""},
        {"dba_tables", VViewMatch::NotRouted, ""},
    };
    for (const PickCase& c : cases) {
        const VViewPick pick = pick_v_view(c.name);
        EXPECT_EQ(pick.match, c.match) << c.name;
        EXPECT_EQ(pick.view, c.view) << c.name;
    }
}

struct TagCase {
    std::string_view sql;
    std::string_view tag;
};

// Some views answer with a row count and others with a fixed name such as V$KIVGATE. Joining
// another table or adding a subquery turns the fixed name back into a count.
TEST(VViewNames, TagsOfViewAnswers) {
    Engine engine;
    // The table stays empty, so the join with it below yields no rows and the tag SELECT 0.
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE t (a INT)").ok);
    const TagCase cases[] = {
        {"SELECT * FROM dba_roles", "SELECT 2"},
        {"SELECT * FROM dba_synonyms", "SELECT 0"},
        {"SELECT * FROM v$log", "SELECT 3"},
        {"SELECT * FROM v$sql_plan", "SELECT 0"},
        {"SELECT * FROM v$kivgate_extract", "V$KIVGATE"},
        {"SELECT queue_name FROM V$AQ_QUEUE_TABLES WHERE started = 'true'", "V$AQ_QUEUES"},
        {"SELECT * FROM v$shards", "V$SHARD"},
        {"SELECT * FROM v$kivgate_extract, t", "SELECT 0"},
        {"SELECT * FROM v$kivgate_extract WHERE 1 IN (SELECT a FROM t)", "SELECT 0"},
    };
    for (const TagCase& c : cases) {
        const QueryResult result = execute_sql(engine, c.sql);
        EXPECT_TRUE(result.ok) << c.sql << ": " << result.message;
        EXPECT_EQ(result.message, c.tag) << c.sql;
    }
    // A name of the Unknown kind fails the statement instead of giving an empty result.
    const QueryResult unknown = execute_sql(engine, "SELECT * FROM v$session_history");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message, "Unknown V$ view");
}

TEST(StatementHistory, CountsRunsPerTextAndKeepsTheLatestTexts) {
    StatementHistory history;
    const auto journal = history.open_journal();
    // Surrounding spaces are trimmed before texts are compared, so both runs fall under one entry:
    // 10 + 30 gives 40 microseconds in total, with 30 as the maximum.
    record_run(history, *journal, "  SELECT 4242 + 1 ", 10, 1);
    record_run(history, *journal, "SELECT 4242 + 1", 30, 1);
    ASSERT_EQ(history.entries().size(), 1U);
    const StatementStats first = history.entries().front();
    EXPECT_EQ(first.text, "SELECT 4242 + 1");
    EXPECT_EQ(first.executions, 2U);
    EXPECT_EQ(first.elapsed_us, 40U);
    EXPECT_EQ(first.max_elapsed_us, 30U);
    EXPECT_EQ(first.rows, 2U);
    EXPECT_EQ(first.sql_id, statement_sql_id("SELECT 4242 + 1"));
    EXPECT_EQ(first.sql_id.size(), 13U);
    EXPECT_NE(first.sql_id, statement_sql_id("SELECT 4242 + 2"));
    // A change of any one byte, in the whole words hashed together or in the tail, changes the id.
    const std::string long_text = "SELECT a, b, c FROM some_table WHERE d = 1";
    for (std::size_t i = 0; i < long_text.size(); ++i) {
        std::string changed = long_text;
        // The character # does not occur in the text, so every replacement is a real change.
        changed[i] = '#';
        EXPECT_NE(statement_sql_id(changed), statement_sql_id(long_text)) << i;
    }

    // As many new texts as the history holds push out the one recorded above.
    for (std::size_t i = 0; i < StatementHistory::kCapacity; ++i) {
        record_run(history, *journal, "SELECT " + std::to_string(i), 1, 0);
    }
    const auto entries = history.entries();
    ASSERT_EQ(entries.size(), StatementHistory::kCapacity);
    EXPECT_EQ(entries.front().text, "SELECT 0");  // the first text left, the run longest ago
    // Runs of a text that has been dropped still count, hence the two extra.
    EXPECT_EQ(history.total_runs(), StatementHistory::kCapacity + 2);
}

// Sessions count their runs in journals of their own; a reader sees every run recorded before it,
// in the order the runs were made across journals, ended sessions' runs included.
TEST(StatementHistory, CountsJournalRunsInTheOrderTheyRan) {
    StatementHistory history;
    const auto record = [&](StatementHistory::Journal& journal, const std::string& text) {
        record_run(history, journal, text, 5, 1);
    };
    auto first = history.open_journal();
    auto second = history.open_journal();
    record(*first, "SELECT 1");
    record(*second, " SELECT 2 ");
    record(*first, "SELECT 1");
    // Ending a session must hand over its unread runs, or SELECT 2 would be missing below.
    second.reset();  // the session ended before anyone read
    auto entries = history.entries();
    ASSERT_EQ(entries.size(), 2U);
    // Entries are ordered by their latest run. SELECT 1 ran first but also last, so it stands
    // behind SELECT 2.
    EXPECT_EQ(entries[0].text, "SELECT 2");
    EXPECT_EQ(entries[1].text, "SELECT 1");
    EXPECT_EQ(entries[1].executions, 2U);
    EXPECT_EQ(entries[1].elapsed_us, 10U);
    EXPECT_EQ(entries[1].sql_id, statement_sql_id("SELECT 1"));
    EXPECT_EQ(history.total_runs(), 3U);

    // Far more runs than a journal holds, taking turns between two sessions: the latest texts
    // stay, whichever journal filled first.
    auto third = history.open_journal();
    const std::size_t runs = StatementHistory::kCapacity + 10;
    for (std::size_t i = 0; i < runs; ++i) {
        // One run in three goes to the first journal and two to the third, so they fill at
        // different rates and a merge journal by journal would give the wrong order.
        record(i % 3 == 0 ? *first : *third, "SELECT n" + std::to_string(i));
    }
    entries = history.entries();
    ASSERT_EQ(entries.size(), StatementHistory::kCapacity);
    // Ten more texts than the capacity were run, so n0 to n9 are gone along with the two older
    // texts, and n10 is the oldest left.
    EXPECT_EQ(entries.front().text, "SELECT n10");
    EXPECT_EQ(entries.back().text, "SELECT n" + std::to_string(runs - 1));
    // The 3 runs from the first part are still counted, although their texts have left.
    EXPECT_EQ(history.total_runs(), 3 + runs);
}

}  // namespace
}  // namespace kivdb
