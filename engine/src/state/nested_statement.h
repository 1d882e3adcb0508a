// The narrow door through which a subsystem runs a statement text of its own (a view's query,
// a trigger body, CREATE TABLE AS's query, COPY's query, a subquery, a replayed log record)
// without including the statement road above it.
//
// The one definition lives with the statement entry (statement/execute_sql.cpp): the road is
// bound at link time, so there is no unset state to meet and no global to install.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Runs sql through the statement entry under the caller's hold of the engine lock, as a nested
// statement of whatever statement is running (or as a top-level one during replay).
QueryResult run_nested_statement(Engine& engine, std::string_view sql);

}  // namespace kivdb
