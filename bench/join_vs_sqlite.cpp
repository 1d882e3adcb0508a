// Many-table joins against SQLite on the same data, in one run: select-style comma joins of 3
// to 20 tables of 10 rows whose WHERE links the tables by equalities in shuffled order, with a
// few single-table filters. Prints the time per statement of each engine and their ratio.
// Run the release build: build/release/bench/join_vs_sqlite.
//
// Both engines load the same generated script; only the queries are timed (SQLite with its
// own `.timer`).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sqlite_peer.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace {

// Builds one set of small tables in the in-process engine and in a SQLite file, then times the
// same generated joins on both. main creates the load statements once, runs them on the engine and
// writes them as a script for the sqlite3 command. For each table count it then makes one query
// text and passes that same text to both timers. A single seed runs through all the queries, so
// changing the list of counts or the number of draws changes the later texts.
constexpr int kTables = 20;
constexpr int kRowsPerTable = 10;

// Deterministic pseudo-random numbers, so both engines and every run see the same text.
std::uint64_t next(std::uint64_t& s) {
    // The state must not be zero, since shifts and XORs of zero give zero forever; main starts
    // from a nonzero constant.
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

std::vector<std::string> load_statements() {
    std::vector<std::string> out;
    for (int t = 1; t <= kTables; ++t) {
        const std::string n = std::to_string(t);
        // Column names carry the table number, so they are unique across tables and the queries
        // can use them unqualified.
        out.push_back("CREATE TABLE t" + n + " (a" + n + " INTEGER, b" + n + " INTEGER, x" + n +
                      " VARCHAR(40))");
        std::string insert = "INSERT INTO t" + n + " VALUES ";
        for (int r = 1; r <= kRowsPerTable; ++r) {
            if (r > 1) insert += ", ";
            // Column a counts up while b counts down: row 3 of table 4 is (3, 8, 'table 4 row 3').
            // Both hold each of 1 to 10 once, so an equality between any two of these columns
            // pairs each row with exactly one other.
            insert += "(" + std::to_string(r) + ", " + std::to_string(kRowsPerTable + 1 - r) +
                      ", 'table " + n + " row " + std::to_string(r) + "')";
        }
        out.push_back(insert);
    }
    return out;
}

// A join of `count` tables: FROM list and WHERE conditions both shuffled.
std::string join_query(int count, std::uint64_t& seed) {
    std::vector<int> tables;
    for (int t = 1; t <= count; ++t) tables.push_back(t);
    std::vector<std::string> conditions;
    for (int t = 2; t <= count; ++t) {
        // Links table t to a random earlier one, from 1 to t - 1, so table 2 always joins table 1.
        // The links form a tree that reaches every table, and no cross product is left over.
        const int other = static_cast<int>(next(seed) % static_cast<std::uint64_t>(t - 1)) + 1;
        const char* mine = next(seed) % 2 == 0 ? "a" : "b";
        const char* theirs = next(seed) % 2 == 0 ? "a" : "b";
        conditions.push_back(std::string(mine) + std::to_string(t) + " = " + theirs +
                             std::to_string(other));
    }
    // The one-to-one links alone would give 10 rows; this filter keeps 3 of them, so each query
    // should return 3 rows at any table count.
    conditions.push_back("a" + std::to_string(count) + " IN (2, 5, 7)");
    // Fisher-Yates shuffle: the last open place is swapped with a random one at or before it. The
    // conditions get their own draws below, so their order gives no hint of the FROM order.
    for (std::size_t i = tables.size(); i > 1; --i)
        std::swap(tables[i - 1], tables[next(seed) % i]);
    for (std::size_t i = conditions.size(); i > 1; --i) {
        std::swap(conditions[i - 1], conditions[next(seed) % i]);
    }
    std::string sql = "SELECT x1, x" + std::to_string(count) + " FROM ";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        sql += (i > 0 ? ", t" : "t") + std::to_string(tables[i]);
    }
    sql += " WHERE ";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        sql += (i > 0 ? " AND " : "") + conditions[i];
    }
    return sql;
}

bool write_sqlite_db(const std::string& dir, const std::vector<std::string>& load) {
    const std::string script = dir + "/load.sql";
    std::ofstream out(script);
    // One transaction around the load spares SQLite a commit for each statement.
    out << "BEGIN;\n";
    for (const auto& sql : load) out << sql << ";\n";
    out << "COMMIT;\n";
    // Closing flushes the script to disk before the shell command below reads it.
    out.close();
    const std::string cmd =
        "rm -f " + dir + "/bench.db && sqlite3 " + dir + "/bench.db < " + script + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

double engine_seconds(kivdb::Engine& engine, const std::string& sql, int repeat,
                      std::size_t& rows) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) {
        // The time covers the whole call on the SQL text, and also freeing the result at the end
        // of each pass.
        const kivdb::QueryResult r = kivdb::execute_sql(engine, sql);
        if (!r.ok) {
            std::fprintf(stderr, "failed: %s\n%s\n", r.message.c_str(), sql.c_str());
            std::exit(1);
        }
        rows = r.rows.size();
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count() / repeat;
}

}  // namespace

int main() {
    char dir_template[] = "/tmp/kivdb_join_bench_XXXXXX";
    // mkdtemp writes the chosen name into the array itself, so dir points into dir_template and is
    // valid only as long as it.
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const std::vector<std::string> load = load_statements();
    kivdb::Engine engine;
    for (const auto& sql : load) {
        if (!kivdb::execute_sql(engine, sql).ok) return 1;
    }
    if (!write_sqlite_db(dir, load)) {
        std::fprintf(stderr, "sqlite3 could not load the data\n");
        return 1;
    }
    std::printf("%-12s %14s %14s %8s %6s\n", "tables", "kivdb ms/op", "sqlite ms/op", "ratio",
                "rows");
    std::uint64_t seed = 88172645463325252ULL;
    for (const int count : {3, 5, 8, 10, 15, 20}) {
        const std::string sql = join_query(count, seed);
        constexpr int kRepeat = 20;
        std::size_t rows = 0;
        const double ours = engine_seconds(engine, sql, kRepeat, rows);
        const double theirs = bench::sqlite_seconds(dir, sql, kRepeat);
        // When no positive SQLite time was measured, the ratio is printed as 0.00 instead of
        // dividing by it.
        std::printf("%-12d %14.4f %14.4f %8.2f %6zu\n", count, ours * 1e3, theirs * 1e3,
                    theirs > 0 ? ours / theirs : 0.0, rows);
    }
    std::printf("ratio = kivdb time / sqlite time (lower is better for kivdb)\n");
    const std::string cleanup = "rm -rf " + std::string(dir);
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
