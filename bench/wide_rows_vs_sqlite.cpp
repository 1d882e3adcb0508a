// Reading one or two columns of a wide table against SQLite on the same data, in one run: a
// table of 20 columns (INTEGERs and short TEXTs, 1,000,000 rows unless the first argument says
// how many) filtered on one column, by a simple and by a computed condition, projected to a few
// columns, summed over one column, and read by key. Prints the time per statement of each
// engine and their ratio. Run the release build: build/release/bench/wide_rows_vs_sqlite [rows].
//
// Our table is filled through the table store directly, so only the queries are timed; SQLite
// gets the same rows from a generated script and is timed with its own `.timer`.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine_runs.h"

namespace {

using bench::Bench;
using bench::next;

constexpr int kDefaultRows = 1'000'000;
constexpr int kColumns = 20;

// Column k of the table: "id" first, then c1..c19; every third column is a TEXT.
bool is_text_column(int k) { return k > 0 && k % 3 == 0; }
std::string column_name(int k) { return k == 0 ? "id" : "c" + std::to_string(k); }

// Row i's cells as SQL literals (texts quoted).
std::vector<std::string> row_literals(int i, std::uint64_t& seed) {
    std::vector<std::string> cells{std::to_string(i)};
    for (int k = 1; k < kColumns; ++k) {
        const std::uint64_t r = next(seed) % 1000;
        cells.push_back(is_text_column(k) ? "'name-" + std::to_string(r) + "'" : std::to_string(r));
    }
    return cells;
}

// Calls `visit` with each row's literals; the rows are made again for each caller rather than
// kept, as a million rows of twenty texts would take more memory than the table itself.
template <typename Visit>
void for_each_row(int count, Visit&& visit) {
    std::uint64_t seed = 88172645463325252ULL;
    for (int i = 1; i <= count; ++i) visit(row_literals(i, seed));
}

void load_engine(kivdb::Engine& engine, int count) {
    using kivdb::ValueType;
    std::vector<std::string> names;
    std::vector<ValueType> types;
    for (int k = 0; k < kColumns; ++k) {
        names.push_back(column_name(k));
        types.push_back(is_text_column(k) ? ValueType::Text : ValueType::Integer);
    }
    auto& store = engine.store();
    kivdb::create_table_slot(store, "w", names, types, {kivdb::ConstraintKind::PrimaryKey});
    std::vector<kivdb::Value> values(kColumns);
    for_each_row(count, [&](const std::vector<std::string>& row) {
        for (int k = 0; k < kColumns; ++k) {
            const std::string& cell = row[static_cast<std::size_t>(k)];
            values[static_cast<std::size_t>(k)] =
                is_text_column(k) ? kivdb::Value::text_value(cell.substr(1, cell.size() - 2))
                                  : kivdb::Value::integer(std::atoll(cell.c_str()));
        }
        kivdb::insert_row(store, "w", values);
    });
    kivdb::IndexDef key;
    key.name = "w_pkey";
    key.columns = {0};
    key.table = 0;
    key.kind = kivdb::IndexKind::PrimaryKey;
    engine.index_defs.push_back(key);
}

bool write_sqlite_db(const std::string& dir, int count) {
    const std::string script = dir + "/load.sql";
    std::ofstream out(script);
    out << "PRAGMA journal_mode=OFF;\nBEGIN;\nCREATE TABLE w (id INTEGER PRIMARY KEY";
    for (int k = 1; k < kColumns; ++k) {
        out << ", " << column_name(k) << (is_text_column(k) ? " TEXT" : " INTEGER");
    }
    out << ");\n";
    for_each_row(count, [&](const std::vector<std::string>& row) {
        out << "INSERT INTO w VALUES(";
        for (std::size_t k = 0; k < row.size(); ++k) out << (k ? "," : "") << row[k];
        out << ");\n";
    });
    out << "COMMIT;\n";
    out.close();
    const std::string cmd =
        "rm -f " + dir + "/bench.db && sqlite3 " + dir + "/bench.db < " + script + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : kDefaultRows;
    if (count <= 0) {
        std::fprintf(stderr, "usage: wide_rows_vs_sqlite [rows]\n");
        return 2;
    }
    char dir_template[] = "/tmp/kivdb_bench_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    kivdb::Engine engine;
    load_engine(engine, count);
    if (!kivdb::execute_sql(engine, "SET max_statement_memory_mb = 0").ok) return 1;
    if (!write_sqlite_db(dir, count)) {
        std::fprintf(stderr, "sqlite3 could not load the data\n");
        return 1;
    }
    const Bench benches[] = {
        {"filter on c17 (simple)", "SELECT id FROM w WHERE c17 = 500", 5},
        {"filter on c17 (computed)", "SELECT id FROM w WHERE c17 + 1 = 501", 5},
        {"filter c13, project 2", "SELECT c3, c18 FROM w WHERE c13 < 5", 5},
        {"SELECT * of 10% of rows", "SELECT * FROM w WHERE c1 < 100", 3},
        {"SUM of c19", "SELECT SUM(c19) FROM w", 5},
        {"SUM of c19 + c1", "SELECT SUM(c19 + c1) FROM w", 5},
        {"key lookup", "SELECT c19 FROM w WHERE id = 54321", 2000},
    };
    bench::print_comparison(engine, dir, benches);
    const std::string cleanup = "rm -rf " + std::string(dir);
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
