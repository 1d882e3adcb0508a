// EXECUTE IMMEDIATE: a SQL text built at run time, with bind values that are always values,
// never SQL.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "plsql/pl_runtime.h"

namespace kivdb {

// `sql` with each placeholder (":name", ":1" as whole tokens outside literals, quoted names and
// "::" casts, and PL/pgSQL's "$1") replaced by what `bind` gives for its lower-case name
// without the ':' or '$' (a literal; after '$' parenthesised), or left as written when it gives
// nothing.
std::string replace_placeholders(
    std::string_view sql,
    const std::function<std::optional<std::string>(const std::string& name)>& bind);

// `sql` with each placeholder ("$1", ":1", ":p1", ":name" as whole tokens outside literals, quoted
// names and "::" casts) replaced by a value as a literal: "$k", ":k" and ":pk" take the k-th value,
// other names the values in the order they first appear. A placeholder without a value stays.
std::string bind_placeholders(std::string_view sql, const std::vector<PlValue>& values);

// The result of one EXECUTE IMMEDIATE: the statement's own result and the INTO targets.
struct DynamicRun {
    QueryResult result;
    std::vector<std::string> targets;  // lower case
    bool strict = false;               // INTO STRICT
};

// Whether a statement of procedural code runs SQL built at run time: EXECUTE IMMEDIATE, or
// PL/pgSQL's EXECUTE followed by a string expression (a literal, a dollar-quoted text, a
// concatenation or format(...)), told from the EXECUTE of a prepared statement by that.
bool is_dynamic_sql(std::string_view text);

// Runs `EXECUTE [IMMEDIATE] sql_expr [INTO a, b] [USING v1, v2]` (the whole statement text),
// evaluating the SQL expression and the USING values in `runtime`. The quoted form reads ''
// as a quote; a form that is not an expression is taken as SQL text as written.
DynamicRun run_execute_immediate(PlRuntime& runtime, std::string_view text);

}  // namespace kivdb
