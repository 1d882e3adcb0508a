// The type of a scalar sub-select, read from its select list as PostgreSQL types it, not from
// the value it happens to yield (a REAL stays real, a json json, no row its column's type).
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The one column of `expression` when it is a whole parenthesised SELECT or WITH query whose
// columns can be told without running it and its column is of a type other than text (which a
// description also gives what it cannot tell); nullopt otherwise.
std::optional<ResultColumn> scalar_subquery_column(Engine& engine, std::string_view expression);

}  // namespace kivdb
