// SELECT: the executor's one entry for a statement of the SELECT family that reads rows.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// Answers one SELECT statement (text as received, trailing ';' allowed). Failures come back
// as error results; nothing in the store changes.
QueryResult run_select_statement(Engine& engine, std::string_view text);

}  // namespace kivdb
