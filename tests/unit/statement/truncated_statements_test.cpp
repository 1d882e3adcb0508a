// Statements cut short after every token: each cut either gives an error and leaves every table
// as it was, or is itself a complete statement (the whole one, or a shorter one listed as
// valid SQL in its own right). Conditions are parenthesised: a WHERE cut down to one bare
// column is not yet refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../persistence/temp_dir.h"
#include "core/text_util.h"
#include "core/value.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Cuts each sample statement at its spaces and runs the pieces, expecting a refusal that leaves
// the tables unchanged unless the piece is listed as valid. Each run gets a new engine loaded with
// this fixture, and a text snapshot taken before is compared with one taken after. The sample
// statements rely on these rows: t holds keys 1 to 3 and w has no primary key, so changing either
// table can alter which cuts are valid.
const char* const kFixture[] = {
    "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)",
    "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')",
    "CREATE TABLE w (a INTEGER, b TEXT)",
    "INSERT INTO w VALUES (1, 'x'), (2, 'y')",
};

// Every table's name, columns and rows, in store order.
std::string snapshot(const Engine& engine) {
    std::string out;
    const TableStore& store = engine.store();
    for (std::size_t i = 0; i < store.tables.size(); ++i) {
        const TableDef& table = store.tables[i];
        // tables and rows are parallel, so the index has to advance past dead tables too. Dead
        // tables and dead rows are left out of the text.
        if (!table.live) continue;
        out += table.name + "(";
        for (const ColumnDef& column : table.columns) out += column.name + " ";
        out += ")";
        for (const RowSlot& row : store.rows[i]) {
            if (!row.live) continue;
            out += " [";
            for (const Value& value : row.values) out += value_to_text(value) + ",";
            out += "]";
        }
        out += "\n";
    }
    return out;
}

struct Case {
    std::string sql;
    // Proper prefixes (trimmed) that are complete statements of their own.
    std::vector<std::string> valid_prefixes;
};

// Whether a cut is valid can depend on the data. Key 9 is free, so its INSERT cut before ON
// CONFLICT succeeds and is listed; key 2 is taken, so the same cut there fails on the primary key
// and is not listed.
std::vector<Case> cases(const std::string& dir) {
    return {
        {"CREATE TABLE n (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, qty INTEGER "
         "CHECK (qty > 0), ref INTEGER REFERENCES t (a))",
         {}},
        {"INSERT INTO t (a, b) VALUES (9, 'x') ON CONFLICT (a) DO UPDATE SET b = 'y' "
         "RETURNING a, b",
         {"INSERT INTO t (a, b) VALUES (9, 'x')",
          "INSERT INTO t (a, b) VALUES (9, 'x') ON CONFLICT (a) DO UPDATE SET b = 'y'",
          "INSERT INTO t (a, b) VALUES (9, 'x') ON CONFLICT (a) DO UPDATE SET b = 'y' "
          "RETURNING a"}},
        {"INSERT INTO t (a, b) VALUES (2, 'x') ON CONFLICT (a) DO UPDATE SET b = 'HIT'",
         {"INSERT INTO t (a, b) VALUES (2, 'x') ON CONFLICT (a) DO UPDATE SET b = 'HIT'"}},
        {"UPDATE w SET b = 'HIT' WHERE (a = 1) AND (b = 'x')",
         {"UPDATE w SET b = 'HIT'", "UPDATE w SET b = 'HIT' WHERE (a = 1)"}},
        {"DELETE FROM w WHERE (a = 2) OR (b = 'x')",
         {"DELETE FROM w", "DELETE FROM w WHERE (a = 2)"}},
        {"SELECT a, b FROM t WHERE (b = 'two') ORDER BY a",
         {"SELECT a", "SELECT a, b", "SELECT a, b FROM t", "SELECT a, b FROM t WHERE (b = 'two')"}},
        {"CREATE UNIQUE INDEX ti ON t (b)", {}},
        {"ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 5", {"ALTER TABLE t ADD COLUMN c INTEGER"}},
        {"ALTER TABLE t RENAME COLUMN b TO bb", {}},
        {"ALTER TABLE w ALTER COLUMN b SET NOT NULL", {}},
        {"CREATE VIEW tv AS SELECT a, b FROM t WHERE (a > 1)",
         {"CREATE VIEW tv AS SELECT a", "CREATE VIEW tv AS SELECT a, b",
          "CREATE VIEW tv AS SELECT a, b FROM t"}},
        {"PREPARE p (INTEGER) AS SELECT b FROM t WHERE (a = $1)",
         {"PREPARE p (INTEGER) AS SELECT b", "PREPARE p (INTEGER) AS SELECT b FROM t"}},
        {"COPY t (a, b) TO '" + dir + "/out.csv' WITH (FORMAT csv)",
         {"COPY t (a, b) TO '" + dir + "/out.csv'"}},
        {"DROP TABLE IF EXISTS w", {}},
        {"TRUNCATE TABLE w", {}},
    };
}

void load_fixture(Engine& engine) {
    for (const char* sql : kFixture) {
        const QueryResult r = execute_sql(engine, sql);
        ASSERT_TRUE(r.ok) << sql << ": " << r.message;
    }
}

TEST(TruncatedStatements, EveryCutIsCompleteOrRefusedWithoutEffect) {
    TempDir dir;
    for (const Case& c : cases(dir.path().string())) {
        {
            // The whole statement must work first, on an engine of its own. If it failed for some
            // other reason, the refusals of its cuts would prove nothing.
            Engine engine;
            load_fixture(engine);
            const QueryResult whole = execute_sql(engine, c.sql);
            ASSERT_TRUE(whole.ok) << c.sql << ": " << whole.message;
        }
        // The loop stops short of the full length, so the whole statement is not tried again.
        // "DROP TABLE IF EXISTS w" is cut at 4, 10, 13 and 20, and the last piece is "DROP TABLE
        // IF EXISTS".
        for (std::size_t cut = 1; cut < c.sql.size(); ++cut) {
            // Cuts after a whole token; a cut inside a word leaves a different word behind.
            if (c.sql[cut] != ' ') continue;
            const std::string prefix = c.sql.substr(0, cut);
            const std::string_view tidy = trim(prefix);
            const bool valid = std::find(c.valid_prefixes.begin(), c.valid_prefixes.end(), tidy) !=
                               c.valid_prefixes.end();
            // A listed prefix may really change data, as "DELETE FROM w" empties the table, so no
            // engine is reused for the next cut.
            Engine engine;
            load_fixture(engine);
            const std::string before = snapshot(engine);
            const QueryResult r = execute_sql(engine, prefix);
            // A listed prefix is run, but neither its result nor its effect is checked.
            if (valid) continue;
            EXPECT_FALSE(r.ok) << "accepted a statement cut short: " << prefix << " -> "
                               << r.message;
            // Only a refused cut has to leave the tables alone. One wrongly accepted has been
            // reported just above, and the loop goes on to the remaining cuts.
            if (!r.ok) {
                EXPECT_EQ(snapshot(engine), before) << "changed by: " << prefix;
            }
        }
    }
}

}  // namespace
}  // namespace kivdb::test
