// DBMS_SQL: numbered cursors that take a SQL text (PARSE), values for its placeholders
// (BIND_VARIABLE), run it (EXECUTE) and hand out its rows (FETCH_ROWS, COLUMN_VALUE) until
// CLOSE_CURSOR. Bound values are always values, never SQL. The cursors are the engine's,
// shared by every connection, and at most kMaxDbmsSqlCursors are open at once.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "plsql/pl_runtime.h"
#include "plsql/routine_calls.h"

namespace kivdb {

class Engine;

inline constexpr std::size_t kMaxDbmsSqlCursors = 1000;

// Whether `name` (any case) is a DBMS_SQL entry that gives a value in an expression
// (DBMS_SQL.OPEN_CURSOR, EXECUTE, FETCH_ROWS, COLUMN_VALUE).
bool is_dbms_sql_function(std::string_view name);

// Whether `name` (any case) is DBMS_SQL.COLUMN_VALUE, whose third argument receives the
// value in procedural code.
bool is_dbms_sql_column_value(std::string_view name);

// Runs the entry `name` ("DBMS_SQL.PARSE", any case) with its argument values; `statement`
// is the text the unsupported-operation error quotes.
QueryResult run_dbms_sql(Engine& engine, std::string_view name, std::vector<PlValue> args,
                         std::string_view statement);

// A DBMS_SQL call written as a statement in procedural code: the arguments are evaluated in
// `runtime`, except COLUMN_VALUE's third, the variable that receives the value.
QueryResult run_dbms_sql_call(PlRuntime& runtime, const CallText& call, std::string_view statement);

}  // namespace kivdb
