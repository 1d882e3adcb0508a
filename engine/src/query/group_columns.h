// The columns a grouped query may read outside its aggregates: its GROUP BY keys, and every
// column of a source whose primary key it groups by.
#pragma once

#include <cstddef>
#include <vector>

#include "core/result.h"
#include "query/grouping.h"
#include "query/row_expression.h"

namespace kivdb {

class Engine;

// Fails with PostgreSQL's 42803 refusal ("column "t.a" must appear in the GROUP BY clause or
// be used in an aggregate function") when a select item, HAVING or ORDER BY key of `grouped`
// reads such a column of the first `source_width` columns. An expression this cannot see
// into (a subquery, a window, a call that reads the whole row) passes. `keys` are every
// grouping key; a source's primary key decides its other columns only when it is among
// `common_keys`, the keys of every grouping set (all keys of a plain GROUP BY).
Status check_grouped_columns(Engine& engine, const GroupedRelation& grouped,
                             std::size_t source_width, const std::vector<RowExpression>& keys,
                             const std::vector<RowExpression>& common_keys);

}  // namespace kivdb
