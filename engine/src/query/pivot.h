// PIVOT and UNPIVOT: FROM source PIVOT (agg(arg) FOR column IN (values)) and
// FROM source UNPIVOT (value FOR name IN (columns)) become relations that the statement's
// select list, WHERE and ORDER BY then read as a table.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Whether the FROM clause of the SELECT `text` holds a top-level PIVOT or UNPIVOT.
bool has_pivot_clause(std::string_view text);

// Answers a SELECT whose FROM clause holds PIVOT or UNPIVOT.
QueryResult execute_pivot_select(Engine& engine, std::string_view text);

}  // namespace kivdb
