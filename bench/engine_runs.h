// The in-process side of the benchmarks beside SQLite: statements timed on an engine, the
// pseudo-random numbers that give both engines the same rows, and the table of times printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "sqlite_peer.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace bench {

struct Bench {
    const char* name;
    std::string sql;
    int repeat;
};

// Deterministic pseudo-random numbers (xorshift), so both engines and every run see the same
// rows.
inline std::uint64_t next(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Seconds per statement on `engine`; `rows` is left at the result's row count. A failing
// statement ends the benchmark.
inline double engine_seconds(kivdb::Engine& engine, const Bench& b, std::size_t& rows) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < b.repeat; ++i) {
        const kivdb::QueryResult r = kivdb::execute_sql(engine, b.sql);
        if (!r.ok) {
            std::fprintf(stderr, "%s failed: %s\n", b.name, r.message.c_str());
            std::exit(1);
        }
        rows = r.rows.size();
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count() / b.repeat;
}

// Runs each statement on `engine` and in SQLite on `dir`/bench.db and prints a line of times
// and their ratio per statement.
inline void print_comparison(kivdb::Engine& engine, const std::string& dir,
                             std::span<const Bench> benches) {
    std::printf("%-30s %14s %14s %8s %8s\n", "statement", "kivdb ms/op", "sqlite ms/op", "ratio",
                "rows");
    for (const auto& b : benches) {
        std::size_t rows = 0;
        const double ours = engine_seconds(engine, b, rows);
        const double theirs = sqlite_seconds(dir, b.sql, b.repeat);
        std::printf("%-30s %14.4f %14.4f %8.2f %8zu\n", b.name, ours * 1e3, theirs * 1e3,
                    theirs > 0 ? ours / theirs : 0.0, rows);
    }
    std::printf("ratio = kivdb time / sqlite time (lower is better for kivdb)\n");
}

}  // namespace bench
