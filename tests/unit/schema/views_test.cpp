// Views, materialized views and column marks: answers and tags, the simple-view test, the
// rewriting of writes through views, and their re-logging over a checkpoint.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "dml/view_dml.h"
#include "persistence/engine_persistence.h"
#include "persistence/relog_registry.h"
#include "schema/view_catalog.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "run_statements.h"

namespace kivdb::test {
namespace {

// Returns the first cell of each row, in result order, so callers that compare more than one row
// put ORDER BY in the query. A failed statement is a non-fatal EXPECT: the test reports the
// statement and its message and goes on with whatever rows came back.
std::vector<std::string> column_of(Engine& engine, const std::string& sql) {
    const QueryResult r = execute_sql(engine, sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.message;
    std::vector<std::string> cells;
    for (const ResultRow& row : r.rows) cells.push_back(row.empty() ? "" : row.front());
    return cells;
}

// Two rows in group a and one in b, so grouping by grp gives 2 rows; active = 1 holds for ids 1
// and 3 and not for 2. The row counts in the tags below depend on these numbers.
const std::vector<std::string> kSales = {
    "CREATE TABLE t (id INTEGER PRIMARY KEY, grp TEXT, active INTEGER)",
    "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 0), (3, 'a', 1)",
};

// Each statement in turn on one engine: its tag (with the affected count) or its error.
TEST(Views, AnswersInOrder) {
    struct Case {
        const char* sql;
        const char* answer;  // tag on success, "error: <message>" on failure
        std::uint64_t affected = 0;
    };
    // The order is part of the test. V clashes with v because view names are compared without
    // regard to case. The name w is refused twice and then created, which would fail with "already
    // exists" had a refused statement left something behind. No statement here creates emp or
    // other, so the column-mark answers do not depend on those tables existing. The first DROP
    // UNUSED COLUMNS clears the marks of emp, so the second reports 0, while the mark on other is
    // still there for its own drop to report 1.
    const Case cases[] = {
        {"CREATE VIEW v AS SELECT id FROM t", "CREATE VIEW"},
        {"CREATE VIEW V AS SELECT id FROM t", "error: View 'v' already exists"},
        {"CREATE VIEW", "error: syntax error at end of input"},
        {"CREATE VIEW w AS SELECT 1; DELETE FROM t",
         "error: CREATE VIEW: invalid query — a view's query must be a single statement"},
        {"CREATE VIEW w AS WITH x AS (SELECT 1) DELETE FROM t",
         "error: CREATE VIEW: invalid query — views must not contain data-modifying statements "
         "in WITH"},
        {"CREATE VIEW w AS (SELECT id FROM t)", "CREATE VIEW"},
        {"DROP VIEW w", "DROP VIEW"},
        {"DROP VIEW v", "DROP VIEW"},
        {"DROP VIEW v", "error: View 'v' does not exist"},
        {"CREATE MATERIALIZED VIEW m AS SELECT grp, COUNT(*) AS n FROM t GROUP BY grp",
         "CREATE MATERIALIZED VIEW — 2 rows"},
        {"REFRESH MATERIALIZED VIEW m;", "REFRESH MATERIALIZED VIEW — 2 rows"},
        {"CREATE MATERIALIZED VIEW e AS SELECT id FROM t WITH NO DATA",
         "CREATE MATERIALIZED VIEW — 0 rows"},
        {"REFRESH MATERIALIZED VIEW e WITH DATA", "REFRESH MATERIALIZED VIEW — 3 rows"},
        {"DROP MATERIALIZED VIEW m", "DROP MATERIALIZED VIEW"},
        {"DROP MATERIALIZED VIEW m", "error: Materialized view 'm' not found"},
        {"DROP MATERIALIZED VIEW IF EXISTS m", "DROP MATERIALIZED VIEW"},
        {"ALTER TABLE Emp MODIFY Salary SET INVISIBLE", "Column emp.salary set INVISIBLE"},
        {"ALTER TABLE emp MODIFY salary SET VISIBLE", "Column emp.salary set VISIBLE"},
        {"ALTER TABLE emp SET INVISIBLE", "Column emp.emp set INVISIBLE"},
        {"ALTER TABLE Emp SET UNUSED (Bonus)", "Column emp.bonus set UNUSED"},
        {"ALTER TABLE emp SET UNUSED (a, b)", "Column emp.a set UNUSED"},
        {"ALTER TABLE emp SET UNUSED (a)", "Column emp.a set UNUSED"},
        {"ALTER TABLE other SET UNUSED (a)", "Column other.a set UNUSED"},
        {"ALTER TABLE emp SET UNUSED COLUMN bonus",
         "Column emp.alter table emp set unused column bonus set UNUSED"},
        {"ALTER TABLE emp DROP UNUSED COLUMNS", "Dropped 3 unused columns from emp", 3},
        {"ALTER TABLE emp DROP UNUSED COLUMNS", "Dropped 0 unused columns from emp"},
        {"ALTER TABLE other DROP UNUSED COLUMNS", "Dropped 1 unused columns from other", 1},
    };
    Engine engine;
    run_all(engine, kSales);
    // Success and failure share one expected text: the prefix "error: " tells them apart, so a
    // statement that fails with the right words but should have succeeded is still caught.
    for (const Case& c : cases) {
        const QueryResult r = execute_sql(engine, c.sql);
        EXPECT_EQ(r.ok ? r.message : "error: " + r.message, c.answer) << c.sql;
        EXPECT_EQ(r.affected, c.affected) << c.sql;
    }
    // Two of the refused CREATE VIEW statements carry a DELETE FROM t. All 3 rows must still be
    // there, which shows that a refusal comes before any part of the text is run.
    EXPECT_EQ(column_of(engine, "SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
}

TEST(Views, SimpleViewBaseTable) {
    // A single table stays simple with a WHERE, a schema prefix or an alias, and the answer is the
    // bare table name: public.t gives t. Aggregates, joins, a comma list, DISTINCT, GROUP BY,
    // UNION, window functions, a subquery in FROM and a missing FROM each rule it out. The last
    // case holds JOIN inside a string literal, so a plain search of the text for keywords would
    // wrongly refuse it.
    const struct {
        const char* query;
        const char* base;  // empty: not simple
    } cases[] = {
        {"SELECT a FROM t", "t"},
        {"SELECT a FROM public.t WHERE a > 1", "t"},
        {"SELECT x.a FROM t x WHERE x.a > 1", "t"},
        {"SELECT COUNT(*) FROM t", ""},
        {"SELECT a FROM t JOIN u ON t.id = u.id", ""},
        {"SELECT a FROM t, u", ""},
        {"SELECT DISTINCT a FROM t", ""},
        {"SELECT a, SUM(b) FROM t GROUP BY a", ""},
        {"SELECT a FROM t UNION SELECT a FROM u", ""},
        {"SELECT a, ROW_NUMBER() OVER (ORDER BY a) FROM t", ""},
        {"SELECT a FROM (SELECT a FROM t) s", ""},
        {"SELECT 1", ""},
        {"SELECT a FROM t WHERE note = ' JOIN '", "t"},
    };
    for (const auto& c : cases) {
        // No engine is involved: the answer comes from the query text alone, so t and u need not
        // exist.
        const auto base = simple_view_base_table(c.query);
        EXPECT_EQ(base.value_or(""), c.base) << c.query;
    }
}

TEST(Views, WritesThroughViewsNameTheBaseTable) {
    Engine engine;
    run_all(engine, kSales);
    // The four views differ in what a rewrite must carry over: no condition, one condition, a
    // condition on top of another view's, and a grouped query that has no single base row to write
    // to.
    run_all(engine, {
                        "CREATE VIEW all_t AS SELECT id, grp FROM t",
                        "CREATE VIEW live AS SELECT id, grp FROM t WHERE active = 1",
                        "CREATE VIEW live_a AS SELECT id FROM live WHERE grp = 'a'",
                        "CREATE VIEW per_grp AS SELECT grp, COUNT(*) FROM t GROUP BY grp",
                    });
    // An INSERT without a column list gets the view's columns, and RETURNING * becomes those
    // columns too, so active stays hidden. The view's condition and the statement's own are each
    // put in parentheses: active = 1 AND id = 1 OR id = 2 without them would also change row 2,
    // which is inactive. live_a is resolved through live down to t, which gives both conditions. A
    // base table, a grouped view, an unknown name, a view name inside a literal and MERGE all come
    // back unchanged.
    const struct {
        const char* keyword;
        const char* sql;
        const char* rewritten;  // empty: left as it is
    } cases[] = {
        {"INSERT", "INSERT INTO all_t(id) VALUES (9)", "INSERT INTO t (id) VALUES (9)"},
        {"INSERT", "INSERT INTO LIVE (id) VALUES (9)", "INSERT INTO t (id) VALUES (9)"},
        {"INSERT", "INSERT INTO live VALUES (9) RETURNING *",
         "INSERT INTO t (id, grp) VALUES (9) RETURNING id AS id, grp AS grp"},
        {"UPDATE", "UPDATE all_t SET grp = 'z'", "UPDATE t SET grp = 'z'"},
        {"UPDATE", "UPDATE live SET grp = 'z'", "UPDATE t SET grp = 'z' WHERE (active = 1)"},
        {"UPDATE", "UPDATE live SET grp = 'z' WHERE id = 1 OR id = 2",
         "UPDATE t SET grp = 'z' WHERE (active = 1) AND (id = 1 OR id = 2)"},
        {"DELETE", "DELETE FROM live WHERE id IN (SELECT id FROM t WHERE id > 1) RETURNING id",
         "DELETE FROM t WHERE (active = 1) AND (id IN (SELECT id FROM t WHERE id > 1)) "
         "RETURNING id AS id"},
        {"DELETE", "DELETE FROM live_a;", "DELETE FROM t WHERE (active = 1) AND ((grp = 'a'))"},
        {"DELETE", "DELETE FROM t WHERE id = 1", ""},
        {"DELETE", "DELETE FROM per_grp", ""},
        {"DELETE", "DELETE FROM nosuch", ""},
        {"UPDATE", "UPDATE t SET grp = 'live'", ""},
        {"MERGE", "MERGE INTO live USING t ON true", ""},
    };
    for (const auto& c : cases) {
        // The statement is only rewritten here, not run, so a case may give one value for two
        // columns.
        const auto rewritten = rewrite_view_target(engine, c.sql, c.keyword);
        // The result is a variant; get_if gives null when it holds something other than a
        // statement text, and the ASSERT then ends the test before the pointer is read.
        const std::string* text = std::get_if<std::string>(&rewritten);
        ASSERT_NE(text, nullptr) << c.sql;
        EXPECT_EQ(*text, *c.rewritten == '\0' ? c.sql : c.rewritten) << c.sql;
    }
}

// Used by both tests below. The last INSERT comes after counts was filled, so its stored rows (a,
// b) differ from what its query would now give (a, b, c); that difference shows whether a restart
// kept the rows or ran the query again.
const std::vector<std::string> kViewSchema = {
    "CREATE TABLE t (id INTEGER PRIMARY KEY, grp TEXT, active INTEGER)",
    "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 0), (3, 'a', 1)",
    "CREATE VIEW base_v AS SELECT id, grp FROM t WHERE active = 1",
    "CREATE VIEW top_v AS SELECT id FROM base_v WHERE grp = 'a'",
    "CREATE MATERIALIZED VIEW counts AS SELECT grp, COUNT(*) AS n FROM t GROUP BY grp",
    // base_v made again after top_v, which reads it: replay must still make base_v first.
    "CREATE OR REPLACE VIEW base_v AS SELECT id, grp FROM t WHERE id < 3",
    "INSERT INTO t VALUES (4, 'c', 1)",
};

TEST(Views, RelogInReplayOrder) {
    Engine engine;
    run_all(engine, kViewSchema);
    // The materialized view is logged WITH NO DATA, so replaying the statement does not run its
    // query; its rows have to come back another way. base_v appears once, with its replaced
    // condition id < 3, and ahead of top_v, which could not be created without it.
    const std::vector<std::string> expected = {
        "CREATE MATERIALIZED VIEW \"counts\" AS SELECT grp, COUNT(*) AS n FROM t GROUP BY grp "
        "WITH NO DATA",
        "CREATE OR REPLACE VIEW \"base_v\" AS SELECT id, grp FROM t WHERE id < 3",
        "CREATE OR REPLACE VIEW \"top_v\" AS SELECT id FROM base_v WHERE grp = 'a'",
    };
    EXPECT_EQ(relog_schema_objects(engine), expected);
}

TEST(Views, SurviveCheckpointsWithTheirStoredRows) {
    TempDir dir;
    {
        // The first engine builds the schema and checkpoints it. The inner blocks end its use of
        // the directory before the next engine opens the same one.
        auto engine = attached(dir);
        run_all(*engine, kViewSchema);
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    {
        // This engine runs no statements, so its checkpoint is made purely from what it loaded.
        // Anything that loading dropped, or that is logged just the first time, would be gone for
        // the third engine.
        auto engine = attached(dir);
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    auto engine = attached(dir);
    // base_v with id < 3 gives rows 1 and 2, and grp = 'a' leaves 1. Had the first definition
    // (active = 1) come back instead, the answer would be 1 and 3.
    EXPECT_EQ(column_of(*engine, "SELECT id FROM top_v ORDER BY id"),
              (std::vector<std::string>{"1"}));
    // The materialized rows are those of before the restart, not a fresh run of the query.
    EXPECT_EQ(column_of(*engine, "SELECT grp FROM counts ORDER BY grp"),
              (std::vector<std::string>{"a", "b"}));
    // The refresh picks up row 4 and with it group c, which shows that the view's query survived
    // as well as its rows.
    run_all(*engine, {"REFRESH MATERIALIZED VIEW counts"});
    EXPECT_EQ(column_of(*engine, "SELECT grp FROM counts ORDER BY grp"),
              (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace kivdb::test
