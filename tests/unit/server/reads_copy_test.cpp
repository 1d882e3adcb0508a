// The private copies of T1000 kernels and speed workers: they share the original's rows and key
// structures, and a key change on either side stays on that side.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "speed/speed_worker.h"
#include "statement/execute_sql.h"

namespace qorkiv {
namespace {

// Checks that an engine copy from copy_for_reads and its master can both change keys without
// seeing each other's changes. Statements run through execute_sql: run_all makes the changes, and
// expect_answers compares lookups by primary key and by the unique column, using first_cell. A
// failed statement comes back as "error: " plus its message, so it cannot pass for the empty
// string that means no row. The order matters: the copy is taken after the master's first lookup,
// and its transaction stays open until the final ROLLBACK.
std::string first_cell(kivdb::Engine& engine, const std::string& sql) {
    const kivdb::QueryResult result = kivdb::execute_sql(engine, sql);
    if (!result.ok) return "error: " + result.message;
    return result.rows.empty() ? "" : result.rows[0][0];
}

// ASSERT_TRUE leaves only this helper: the remaining statements are skipped, but the calling test
// carries on.
void run_all(kivdb::Engine& engine, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        ASSERT_TRUE(kivdb::execute_sql(engine, sql).ok) << sql;
    }
}

using Expected = std::vector<std::pair<std::string, std::string>>;

// The side label goes into the failure message, since the same queries run against both engines.
void expect_answers(kivdb::Engine& engine, const Expected& expected, const char* side) {
    for (const auto& [sql, want] : expected) EXPECT_EQ(first_cell(engine, sql), want) << side << sql;
}

TEST(ReadsCopy, SharedKeyStructuresStayEachSidesOwn) {
    kivdb::Engine origin;
    std::unique_ptr<kivdb::Engine> master = kivdb::make_internal_engine(origin);
    std::string rows = "INSERT INTO t VALUES ";
    for (int i = 1; i <= 200; ++i) {
        rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'v" + std::to_string(i) + "')";
    }
    run_all(*master, {"CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)", rows});
    // The master's structures are built before the copy is taken, so the copy starts with them.
    ASSERT_EQ(first_cell(*master, "SELECT v FROM t WHERE id = 4"), "v4");

    std::unique_ptr<kivdb::Engine> copy = copy_for_reads(*master);
    // BEGIN keeps these changes undoable. Together they move, add and remove primary keys and
    // change one unique value, so both key structures are altered.
    run_all(*copy, {"BEGIN", "UPDATE t SET id = 1000 WHERE id = 4",
                    "INSERT INTO t VALUES (201, 'v201')", "DELETE FROM t WHERE id = 3",
                    "UPDATE t SET v = 'changed' WHERE id = 6"});
    expect_answers(*copy,
                   {{"SELECT v FROM t WHERE id = 1000", "v4"},
                    {"SELECT v FROM t WHERE id = 4", ""},
                    {"SELECT v FROM t WHERE id = 201", "v201"},
                    {"SELECT v FROM t WHERE id = 3", ""},
                    {"SELECT id FROM t WHERE v = 'changed'", "6"},
                    {"SELECT id FROM t WHERE v = 'v6'", ""}},
                   "copy: ");
    // The same keys as the master must still see them: id 4 finds v4 and id 1000 finds nothing.
    // The list is used again for the copy after its ROLLBACK.
    const Expected committed = {{"SELECT v FROM t WHERE id = 4", "v4"},
                                {"SELECT v FROM t WHERE id = 1000", ""},
                                {"SELECT v FROM t WHERE id = 201", ""},
                                {"SELECT v FROM t WHERE id = 3", "v3"},
                                {"SELECT id FROM t WHERE v = 'v6'", "6"},
                                {"SELECT id FROM t WHERE v = 'changed'", ""}};
    expect_answers(*master, committed, "master: ");

    // The master moving a key leaves the copy's structure (and its changes) alone.
    run_all(*master, {"UPDATE t SET id = 2000 WHERE id = 5", "INSERT INTO t VALUES (1000, 'x')"});
    expect_answers(*copy,
                   {{"SELECT v FROM t WHERE id = 5", "v5"},
                    {"SELECT v FROM t WHERE id = 2000", ""},
                    {"SELECT v FROM t WHERE id = 1000", "v4"}},
                   "copy after the master's change: ");
    // The copy refuses the duplicate because of its own row 1000, which holds v4, not the master's
    // 'x'.
    EXPECT_FALSE(kivdb::execute_sql(*copy, "INSERT INTO t VALUES (1000, 'y')").ok);
    run_all(*copy, {"ROLLBACK"});
    // The copy returns to the rows it was taken with, not to the master's present ones: id 1000 is
    // empty here although the master now has it.
    expect_answers(*copy, committed, "copy after ROLLBACK: ");
}

}  // namespace
}  // namespace qorkiv
