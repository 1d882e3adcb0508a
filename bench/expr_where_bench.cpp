// Per-row cost of a compiled WHERE and of a compiled expression over 100,000 stored rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"
#include "expr/eval_expr.h"
#include "expr/where.h"

namespace {

// Measures how long compiled conditions and a compiled expression take over one in-memory table.
// The table is built once, on the first call of fixture(), and every benchmark then reads the same
// rows without changing them. Each benchmark compiles its text before the timed loop, so an
// iteration covers only a pass over the rows. The processed item count is in rows, which makes the
// reported rate rows per second.
constexpr std::size_t kRows = 100000;

struct Fixture {
    kivdb::TableDef table;
    std::vector<std::vector<kivdb::Value>> rows;

    Fixture() {
        table.name = "orders";
        kivdb::add_column(table, "id", kivdb::ValueType::Integer, kivdb::ConstraintKind::None);
        kivdb::add_column(table, "name", kivdb::ValueType::Text, kivdb::ConstraintKind::None);
        kivdb::add_column(table, "price", kivdb::ValueType::Numeric, kivdb::ConstraintKind::None);
        rows.reserve(kRows);
        for (std::size_t i = 0; i < kRows; ++i) {
            // Values repeat in cycles: row 12345 gets name customer-621 (12345 % 977) and price
            // 23.45 (2345 at scale 2), so prices run from 0.00 to 99.99.
            rows.push_back({kivdb::Value::integer(static_cast<std::int64_t>(i)),
                            kivdb::Value::text_value("customer-" + std::to_string(i % 977)),
                            kivdb::Value::numeric_scaled(static_cast<std::int64_t>(i % 10000), 2)});
        }
    }
};

const Fixture& fixture() {
    static const Fixture kFixture;
    return kFixture;
}

void run_where(benchmark::State& state, const char* statement) {
    const Fixture& f = fixture();
    // The DELETE is only compiled for its WHERE; it is not executed, so the shared rows stay in
    // place.
    const auto predicates = kivdb::compile_where(statement, f.table);
    if (!predicates) {
        state.SkipWithError(predicates.error().c_str());
        return;
    }
    for (auto _ : state) {
        std::size_t matched = 0;
        for (const auto& row : f.rows) {
            matched += kivdb::row_matches_predicates(row, f.table, *predicates) ? 1 : 0;
        }
        // Keeps the compiler from dropping the scan because its count is otherwise unused.
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}

void BM_WhereTypedComparisons(benchmark::State& state) {
    // AND binds tighter than OR, so row 7, priced 0.07, fails the price test and still matches by
    // its name.
    run_where(state, "DELETE FROM orders WHERE price >= 10 AND id < 50000 OR name = 'customer-7'");
}
BENCHMARK(BM_WhereTypedComparisons)->Unit(benchmark::kMillisecond);

void BM_WhereLike(benchmark::State& state) {
    run_where(state, "DELETE FROM orders WHERE name LIKE '%-12%'");
}
BENCHMARK(BM_WhereLike)->Unit(benchmark::kMillisecond);

void BM_WhereGeneralCondition(benchmark::State& state) {
    run_where(state, "DELETE FROM orders WHERE (id % 7 = 0 OR price * 2 > 150) AND NOT id = 3");
}
BENCHMARK(BM_WhereGeneralCondition)->Unit(benchmark::kMillisecond);

void BM_CompiledExpression(benchmark::State& state) {
    const Fixture& f = fixture();
    // Both branches are taken: row 6000 costs 60.00 and gives 12000, row 5000 costs exactly 50.00
    // and gives 5001.
    const auto expr = kivdb::compile_expr("CASE WHEN price > 50 THEN id * 2 ELSE id + 1 END", f.table);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& row : f.rows) bytes += expr.eval(row, f.table).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_CompiledExpression)->Unit(benchmark::kMillisecond);

}  // namespace
