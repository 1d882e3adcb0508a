// Statements cut short at every byte: each cut is refused and changes nothing, unless the cut
// text is itself a complete statement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

constexpr std::string_view kFixture[] = {
    "CREATE TABLE t (a int PRIMARY KEY, b text)",
    "INSERT INTO t VALUES (1, 'x'), (2, 'y')",
    "CREATE USER alice WITH PASSWORD 'pw'",
};

// What the fixture's catalog and rows look like; any change after a refusal shows here.
constexpr std::string_view kStateQueries[] = {
    "SELECT * FROM t ORDER BY a",
    "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY 1",
    "SELECT table_name, column_name, data_type, is_nullable FROM information_schema.columns "
    "WHERE table_schema = 'public' ORDER BY 1, 2",
    "SELECT indexname FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1",
    "SELECT grantee, table_name, privilege_type FROM information_schema.table_privileges "
    "WHERE grantee = 'alice' ORDER BY 1, 2, 3",
};

struct TruncationCase {
    std::string statement;
    // Cut texts that are complete statements of their own (PostgreSQL runs them too).
    std::vector<std::string_view> complete_prefixes;
};

std::string state_of(Engine& engine) {
    std::string state;
    for (std::string_view query : kStateQueries) {
        const QueryResult result = execute_sql(engine, query);
        state += result.ok ? "" : "error: " + result.message;
        for (const auto& row : result.rows) {
            for (const auto& cell : row) state += cell + "|";
            state += "\n";
        }
        state += "--\n";
    }
    return state;
}

void load_fixture(Engine& engine) {
    for (std::string_view sql : kFixture) ASSERT_TRUE(execute_sql(engine, sql).ok) << sql;
}

bool is_listed(const std::vector<std::string_view>& prefixes, std::string_view cut) {
    for (std::string_view prefix : prefixes) {
        if (prefix == cut) return true;
    }
    return false;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

TEST(StatementTruncation, EveryCutIsRefusedAndChangesNothingUnlessComplete) {
    // The process id keeps runs of other checkouts side by side from sharing the file.
    const std::filesystem::path csv = std::filesystem::temp_directory_path() /
                                      ("kivdb_truncation_" + std::to_string(getpid()) + ".csv");
    std::ofstream(csv) << "7,seven\n8,eight\n";
    const std::string copy = "COPY t (a, b) FROM '" + csv.string() + "' WITH (FORMAT csv)";
    // A cut after FROM t that leaves a word behind reads it as the table's alias, as
    // PostgreSQL does (DELETE FROM t WH deletes every row there too).
    const std::vector<TruncationCase> cases = {
        {"CREATE TABLE n (id int PRIMARY KEY, name text NOT NULL, qty int CHECK (qty > 0), "
         "ref int REFERENCES t (a))",
         {}},
        {"INSERT INTO t VALUES (2, 'z') ON CONFLICT (a) DO UPDATE SET b = 'w' RETURNING a, b",
         {"INSERT INTO t VALUES (2, 'z') ON CONFLICT (a) DO UPDATE SET b = 'w'",
          "INSERT INTO t VALUES (2, 'z') ON CONFLICT (a) DO UPDATE SET b = 'w' RETURNING a"}},
        {"UPDATE t SET b = 'HIT' WHERE a = 1", {"UPDATE t SET b = 'HIT'"}},
        {"DELETE FROM t WHERE a = 2",
         {"DELETE FROM t", "DELETE FROM t W", "DELETE FROM t WH", "DELETE FROM t WHE",
          "DELETE FROM t WHER"}},
        {"CREATE UNIQUE INDEX ti ON t (b)", {}},
        {"ALTER TABLE t RENAME COLUMN b TO bb", {}},
        {"ALTER TABLE t ALTER COLUMN b SET NOT NULL", {}},
        // Every cut of a type name is no type; the rows make NOT NULL without DEFAULT fail.
        {"ALTER TABLE t ADD COLUMN c varchar(10) NOT NULL DEFAULT 'q'",
         {"ALTER TABLE t ADD COLUMN c varchar", "ALTER TABLE t ADD COLUMN c varchar(10)"}},
        {"ALTER TABLE t ALTER COLUMN b TYPE varchar(20)", {"ALTER TABLE t ALTER COLUMN b TYPE varchar"}},
        {"CREATE VIEW tv AS SELECT a FROM t WHERE a > 1",
         {"CREATE VIEW tv AS SELECT a FROM t", "CREATE VIEW tv AS SELECT a FROM t W",
          "CREATE VIEW tv AS SELECT a FROM t WH", "CREATE VIEW tv AS SELECT a FROM t WHE",
          "CREATE VIEW tv AS SELECT a FROM t WHER"}},
        {copy, {}},
        {"GRANT SELECT ON t TO alice", {}},
    };
    for (const TruncationCase& c : cases) {
        std::string before;
        {
            Engine engine;
            load_fixture(engine);
            before = state_of(engine);
            const QueryResult whole = execute_sql(engine, c.statement);
            EXPECT_TRUE(whole.ok) << c.statement << ": " << whole.message;
        }
        std::set<std::string> tried;
        for (std::size_t cut = 1; cut < c.statement.size(); ++cut) {
            const std::string text = trimmed(std::string_view(c.statement).substr(0, cut));
            if (!tried.insert(text).second) continue;
            Engine engine;
            load_fixture(engine);
            const QueryResult result = execute_sql(engine, text);
            if (is_listed(c.complete_prefixes, text)) {
                EXPECT_TRUE(result.ok) << text << ": " << result.message;
                continue;
            }
            EXPECT_FALSE(result.ok) << "cut at " << cut << " succeeded: " << text;
            EXPECT_EQ(state_of(engine), before) << "cut at " << cut << " changed state: " << text;
        }
    }
    std::filesystem::remove(csv);
}

}  // namespace kivdb::test
