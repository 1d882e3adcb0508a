// Unknown functions and columns refused before a statement's FROM is read.
#include "query/unknown_names.h"

#include <cstdint>

#include "query/grouping.h"
#include "query/join_exec.h"
#include "query/select_pipeline.h"
#include "query/subqueries.h"
#include "state/engine.h"

namespace kivdb {
namespace {

bool names_unknown_thing(const QueryResult& r) {
    return !r.ok && (r.sqlstate == "42883" || r.sqlstate == "42703");
}

// Whether a run over no rows computes nothing: an aggregate without GROUP BY still makes its
// one row (and calls what its items call), and a subquery may be run before the rows are.
bool computes_nothing_over_no_rows(std::string_view text, const SelectStatement& stmt) {
    if (is_grouped_query(stmt) && stmt.group_by.empty()) return false;
    return !has_subquery(text);
}

// A single table this small is read as fast as its layout is checked, and its run finds the same
// unknown name; a join, or a longer table, is checked first.
constexpr std::uint64_t kRowsWorthAFirstCheck = 4096;

bool worth_a_first_check(Engine& engine, const FromList& from) {
    if (!from.joins.empty()) return true;
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, from.first.table);
    return table && store.tables[*table].live_rows >= kRowsWorthAFirstCheck;
}

}  // namespace

std::optional<QueryResult> refused_names(Engine& engine, std::string_view text,
                                         const SelectStatement& stmt, const FromList& from) {
    if (!computes_nothing_over_no_rows(text, stmt) || !worth_a_first_check(engine, from)) {
        return std::nullopt;
    }
    auto layout = joined_layout(engine, from);
    if (!layout || !*layout) return std::nullopt;
    QueryResult run = run_select_pipeline(engine, stmt, **layout);
    if (!names_unknown_thing(run)) return std::nullopt;
    return run;
}

}  // namespace kivdb
