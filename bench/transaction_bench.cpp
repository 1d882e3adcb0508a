// The cost of a short transaction on a large table (the pgbench TPC-B shape): BEGIN, one
// keyed UPDATE, COMMIT or ROLLBACK, on a table of 100,000 rows. The undo records only what
// the transaction changes, so the cost must not grow with the table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace {

constexpr int kRows = 100'000;
constexpr int kRowsPerInsert = 1'000;

void must(kivdb::Engine& engine, const std::string& sql) {
    if (!kivdb::execute_sql(engine, sql).ok) std::abort();
}

std::unique_ptr<kivdb::Engine> filled_engine() {
    auto engine = std::make_unique<kivdb::Engine>();
    must(*engine, "CREATE TABLE acct (id INTEGER PRIMARY KEY, bal INTEGER, filler TEXT)");
    for (int first = 1; first <= kRows; first += kRowsPerInsert) {
        std::string sql = "INSERT INTO acct VALUES ";
        for (int id = first; id < first + kRowsPerInsert; ++id) {
            if (id != first) sql += ", ";
            sql += "(" + std::to_string(id) + ", 0, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx')";
        }
        must(*engine, sql);
    }
    return engine;
}

void run_transactions(benchmark::State& state, const char* end) {
    const std::unique_ptr<kivdb::Engine> engine = filled_engine();
    int id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        must(*engine, "BEGIN");
        must(*engine, "UPDATE acct SET bal = bal + 1 WHERE id = " + std::to_string(id));
        must(*engine, end);
    }
}

void BM_BeginUpdateCommit(benchmark::State& state) { run_transactions(state, "COMMIT"); }
void BM_BeginUpdateRollback(benchmark::State& state) { run_transactions(state, "ROLLBACK"); }

BENCHMARK(BM_BeginUpdateCommit);
BENCHMARK(BM_BeginUpdateRollback);

}  // namespace
