// Set-returning functions in a select list, as catalog readers write them:
// SELECT unnest(ix.indkey) attnum, generate_subscripts(ix.indkey, 1) ord FROM pg_index ix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/query_result.h"
#include "query/select_parse.h"
#include "state/engine.h"

namespace kivdb {

enum class ItemExpansion : std::uint8_t { None, Elements, Subscripts, Series, Call };

// A call whose arguments are read with the statement, then run as FROM runs the function:
// `function`(argument cast by casts[k] where given, ...).
struct SetCall {
    std::string function;
    std::vector<std::string> casts;
    std::size_t arguments = 0;
};

// How the rows of a statement whose set-returning items were taken are spread, then kept.
struct SpreadPlan {
    std::vector<ItemExpansion> expansions;  // one per item
    std::vector<SetCall> calls;             // one per item; the Call items' own
    // What the statement does with the spread rows, taken from it: DISTINCT, and its ORDER BY
    // (by output column), LIMIT and OFFSET as a clause for apply_result_clause.
    bool distinct = false;
    std::string clause;
};

// When some items are unnest(array), generate_subscripts(array, 1), generate_series over
// numbers or another set-returning function FROM reads, each such item is replaced by its array
// (a series by the array of its bounds, another call by the array of its arguments as text), DISTINCT,
// ORDER BY, LIMIT and OFFSET are taken from `stmt`, and the plan is returned; nothing (and `stmt`
// unchanged) when there is no such item, or when a clause would have to see the spread rows in a
// way this cannot give (a GROUP BY key that is such an item, DISTINCT ON, windows, an ORDER BY key
// that is no output column). In a grouped statement each group's array is spread, after HAVING has
// kept the group.
std::optional<SpreadPlan> take_set_returning_items(SelectStatement& stmt);

// Each row of `result` (read with the items taken) becomes as many rows as its longest array:
// an Elements column gives the k-th element, a Subscripts column k, a Series column the k-th
// value of its bounds' series (none when a bound is NULL), a Call column the k-th row the
// function gives for those arguments (with its type), all NULL past their own end, as
// PostgreSQL runs set-returning items side by side. Then the plan's DISTINCT, ORDER BY, LIMIT and
// OFFSET apply to the spread rows.
QueryResult expand_set_returning_rows(Engine& engine, QueryResult result, const SpreadPlan& plan);

}  // namespace kivdb
