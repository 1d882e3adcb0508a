// Replay's own path for bulk INSERT records: which texts it takes, and that a log replayed by it
// rebuilds exactly the tables the statement road rebuilds from the same records.
#include "persistence/replayed_inserts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attached_engine.h"
#include "persistence/persistence.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

TEST(ReplayedInserts, TakesOnlyPlainLiteralInserts) {
    struct Case {
        const char* sql;
        bool taken;
    };
    const Case cases[] = {
        {"INSERT INTO t (a, b, c) VALUES ('1', 'it''s', NULL), ('2', '', 'x')", true},
        {"INSERT INTO t VALUES (1,-2.5e3,'x'),(2,.5,TRUE),(3,+7,false)", true},
        {"insert into T_1 values (1)", true},
        {"INSERT INTO t VALUES (1), (2);", false},  // the road strips it first
        {"INSERT INTO t VALUES (1) ", false},
        {" INSERT INTO t VALUES (1)", false},
        {"INSERT INTO t VALUES (1, 'a' || 'b')", false},  // an expression
        {"INSERT INTO t VALUES (1, now())", false},
        {"INSERT INTO t VALUES (1, 'a::b')", false},  // marks that send it down the
        {"INSERT INTO t VALUES (1, 'a--b')", false},  // full road, inside a literal too
        {"INSERT INTO t VALUES (1, 'x IN (y')", false},
        {"INSERT INTO t VALUES (1, 'a\\b')", false},
        {"INSERT INTO t VALUES (1, 'line\nbreak')", false},
        {"INSERT INTO t VALUES (1, 'open)", false},
        {"INSERT INTO s.t VALUES (1)", false},  // a qualified or quoted name
        {"INSERT INTO \"T\" VALUES (1)", false},
        {"INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING", false},
        {"INSERT INTO t VALUES (1) RETURNING a", false},
        {"INSERT INTO t SELECT 1", false},
        {"INSERT INTO t DEFAULT VALUES", false},
        {"INSERT INTO t VALUES (1e)", false},
        {"INSERT INTO t VALUES (12abc)", false},
        {"INSERT INTO t VALUES ()", false},
        {"UPDATE t SET a = 1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prepare_replayed_insert(c.sql) != nullptr, c.taken) << c.sql;
    }
}

TEST(ReplayedInserts, AppliesOnlyWhereTheRoadRunsTheTextStraightIntoATable) {
    Engine engine;
    for (const char* sql : {"CREATE TABLE t (a INTEGER PRIMARY KEY)",
                            "CREATE VIEW v AS SELECT a FROM t WHERE a > 0"}) {
        ASSERT_TRUE(run_nested_statement(engine, sql).ok) << sql;
    }
    const auto into_t = prepare_replayed_insert("INSERT INTO t VALUES (1), (2)");
    const auto into_v = prepare_replayed_insert("INSERT INTO v VALUES (3)");
    ASSERT_NE(into_t, nullptr);
    ASSERT_NE(into_v, nullptr);

    const std::optional<QueryResult> applied = apply_replayed_insert(engine, into_t.get());
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->ok) << applied->message;
    EXPECT_EQ(applied->message, "INSERT 0 2");
    const std::optional<QueryResult> again = apply_replayed_insert(engine, into_t.get());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->ok);
    EXPECT_EQ(engine.store().rows[0].size(), 2u);

    EXPECT_FALSE(apply_replayed_insert(engine, into_v.get()));
    EXPECT_FALSE(apply_replayed_insert(engine, nullptr));

    // Inside a frame the rows stay undoable until its end: a frame cut short leaves none.
    const auto in_frame = prepare_replayed_insert("INSERT INTO t VALUES (3), (4)");
    ASSERT_TRUE(run_nested_statement(engine, "BEGIN").ok);
    const std::optional<QueryResult> framed = apply_replayed_insert(engine, in_frame.get());
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->message, "INSERT 0 2");
    ASSERT_TRUE(run_nested_statement(engine, "ROLLBACK").ok);
    EXPECT_EQ(run_nested_statement(engine, "SELECT count(*) FROM t").rows[0][0], "2");
    EXPECT_TRUE(run_nested_statement(engine, "INSERT INTO t VALUES (3)").ok);
}

// The values list of an INSERT of the integers from `first`, `count` of them.
std::string integer_rows(int first, int count) {
    std::string rows;
    for (int i = first; i < first + count; ++i) {
        rows += (rows.empty() ? "(" : ", (") + std::to_string(i) + ")";
    }
    return rows;
}

TEST(ReplayedInserts, SizingReservesTheRowsStillToComeOnlyForLogsThatKeepEveryRow) {
    // 130 rows of t in all, the first record holding 40: room for all of them is more than
    // the first record's rows take.
    const std::vector<std::string> load = {"INSERT INTO t VALUES " + integer_rows(1, 40),
                                           "BEGIN",
                                           "INSERT INTO T (a) VALUES " + integer_rows(41, 60),
                                           "COMMIT",
                                           "INSERT INTO other VALUES (1), (2), (3), (4)",
                                           "INSERT INTO t VALUES " + integer_rows(101, 30)};
    constexpr std::size_t kAllRows = 130;
    const auto with = [&load](std::vector<std::string> more) {
        std::vector<std::string> log = load;
        log.insert(log.end(), more.begin(), more.end());
        return log;
    };
    struct Case {
        const char* name;
        std::vector<std::string> log;
        bool complete;
        bool reserved;  // t's rows have room for all of them once the first record is applied
    };
    const Case cases[] = {
        {"a bulk load", load, true, true},
        {"a table created on the way", with({"CREATE TABLE u (n INTEGER)"}), true, true},
        {"rows taken away later", with({"DELETE FROM t WHERE a > 3"}), true, false},
        {"a trigger", with({"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW EXECUTE 'x'"}), true,
         false},
        {"a log not seen to its end", load, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ASSERT_TRUE(run_nested_statement(engine, "CREATE TABLE t (a INTEGER PRIMARY KEY)").ok);
        BulkLoadSizing sizing;
        const LogSurvey survey = sizing.survey();
        for (const std::string& sql : c.log) survey.record(sql);
        if (c.complete) survey.done();
        const auto first = prepare_replayed_insert(c.log.front());
        sizing.note_applied(first.get());
        const std::optional<QueryResult> applied =
            apply_replayed_insert(engine, first.get(), &sizing);
        ASSERT_TRUE(applied && applied->ok);
        EXPECT_EQ(engine.store().rows[0].capacity() >= kAllRows, c.reserved);
    }
}

// Every live table's name, rows and SERIAL counters, rendered for comparison.
std::vector<std::string> tables_of(const Engine& engine) {
    std::vector<std::string> out;
    const TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        const TableDef& def = store.tables[t];
        if (!def.live) continue;
        std::string line = def.name + ":";
        for (const ColumnDef& column : def.columns) {
            line += " " + column.name + "/" + std::to_string(column.next_serial);
        }
        out.push_back(line);
        for (const RowSlot& row : store.rows[t]) {
            std::string cells = row.live ? "  live" : "  dead";
            for (const Value& v : row.copy_values()) {
                cells += " [" + std::to_string(static_cast<int>(v.value_type)) +
                         (v.is_null ? " null " : " ") + std::to_string(v.int_val) + " " +
                         std::to_string(v.float_val) + " " + v.text + "]";
            }
            out.push_back(cells);
        }
    }
    return out;
}

TEST(ReplayedInserts, ReplayGivesWhatTheRoadGives) {
    // Records as a log may hold them: bulk inserts beside a failing one, a schema change, a
    // view, a trigger, a transaction frame, SERIAL numbering and records the path declines.
    const std::vector<std::string> records = {
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT, c INTEGER DEFAULT 7)",
        "INSERT INTO t (a, b) VALUES ('1', 'x'), ('2', 'it''s'), ('3', NULL)",
        "INSERT INTO t VALUES (4, 'y', 1), (5, '', -2)",
        "INSERT INTO t VALUES (6, 'z', 0), (1, 'duplicate', 0)",
        "INSERT INTO t VALUES (7, 'not a number', 'seven')",
        "ALTER TABLE t ADD COLUMN d TEXT DEFAULT 'dd'",
        "INSERT INTO t (a, b) VALUES (8, 'after the change')",
        "INSERT INTO t VALUES (13, 'x', 1, 'd', 'one too many')",
        "INSERT INTO t (a, b) VALUES (14, 'two'), (15)",
        "CREATE VIEW v AS SELECT a, b FROM t",
        "INSERT INTO v (a, b) VALUES (9, 'through the view')",
        "CREATE TABLE audit (n INTEGER)",
        "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW EXECUTE 'INSERT INTO audit VALUES (1)'",
        "BEGIN",
        "INSERT INTO t (a) VALUES (10), (11)",
        "COMMIT",
        // A frame whose records fail or are partly rolled back on the way.
        "BEGIN",
        "INSERT INTO t (a) VALUES (16), (17)",
        "SAVEPOINT half",
        "INSERT INTO t (a) VALUES (18)",
        "ROLLBACK TO SAVEPOINT half",
        "INSERT INTO t (a) VALUES (19), (16)",
        "INSERT INTO t (a) VALUES (20)",
        "COMMIT",
        "CREATE TABLE s (id SERIAL PRIMARY KEY, n INTEGER)",
        "INSERT INTO s (n) VALUES (1), (2)",
        "INSERT INTO s VALUES (NULL, 3), (10, 4)",
        "INSERT INTO s (n) VALUES (5)",
        "INSERT INTO missing VALUES (1)",
        "INSERT INTO t (a, b) VALUES (12, 'x' || 'y')",
        "DELETE FROM t WHERE a = 2",
        "INSERT INTO t (a, b) VALUES (2, 'again')",
    };
    TempDir dir;
    {
        auto p = open_persistence(dir.path());
        ASSERT_TRUE(p.ok()) << p.error();
        for (const std::string& sql : records) ASSERT_TRUE(wal_append(p->wal, sql).ok());
        ASSERT_TRUE(wal_flush(p->wal).ok());
    }
    // Records that fail stop a start; the operator's override skips them, as the road does.
    const std::unique_ptr<Engine> replayed = attached(dir, true);

    // The override leaves out the whole transaction of a record that fails, so the road runs
    // the records without the frame that holds the duplicate key 16.
    const auto frame_begin = std::find(records.begin() + 14, records.end(), "BEGIN");
    const auto frame_end = std::find(frame_begin, records.end(), "COMMIT") + 1;
    Engine road;
    road.replaying_log = true;
    for (auto sql = records.begin(); sql != records.end(); ++sql) {
        if (sql < frame_begin || sql >= frame_end) (void)run_nested_statement(road, *sql);
    }
    road.replaying_log = false;

    EXPECT_EQ(tables_of(*replayed), tables_of(road));
    // The failing record left none of its rows behind.
    const auto sixth = run_nested_statement(*replayed, "SELECT a FROM t WHERE a = 6");
    ASSERT_TRUE(sixth.ok) << sixth.message;
    EXPECT_TRUE(sixth.rows.empty());
}

}  // namespace
}  // namespace kivdb::test
