// EXECUTE IMMEDIATE: a SQL text built at run time, with bind values that are always values,
// never SQL.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "plsql/pl_expression.h"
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

// The operands of PL/pgSQL's EXECUTE: the expression giving the SQL text, the INTO targets and
// the USING values bound to its $1, $2, ...
struct PlDynamic {
    PlExpr sql;
    std::vector<std::string> targets;  // lower case
    bool strict = false;               // INTO STRICT
    std::vector<PlExpr> values;
};

// Whether a statement of procedural code is PL/pgSQL's EXECUTE (not EXECUTE IMMEDIATE).
bool is_plpgsql_execute(std::string_view text);

// Reads `EXECUTE expression [INTO [STRICT] targets] [USING values]`, INTO and USING in either
// order (INTO only where `into_allowed`: not in FOR ... IN EXECUTE or OPEN ... FOR EXECUTE).
// Fails with PostgreSQL's syntax messages.
Result<PlDynamic> read_dynamic_execute(std::string_view text, bool into_allowed);

// The PostgreSQL type OID of each variable that has one, by lower-case name.
using VariableOids = std::unordered_map<std::string, std::int32_t>;

// PL/pgSQL's EXECUTE: evaluates the SQL expression and the USING values in `runtime` and runs
// the SQL text with $1, $2, ... bound to the values as typed parameters (a variable's type from
// `oids`, any other value's as its expression gives it), by the extended protocol's rules. Fails
// with "query string argument of EXECUTE is null" (22004), the evaluation's failure, or the
// statement's.
QueryResult run_dynamic_statement(PlRuntime& runtime, const PlDynamic& dynamic,
                                  const VariableOids& oids);

// Runs `EXECUTE [IMMEDIATE] sql_expr [INTO a, b] [USING v1, v2]` (the whole statement text),
// evaluating the SQL expression and the USING values in `runtime`. The quoted form reads ''
// as a quote; a form that is not an expression is taken as SQL text as written.
DynamicRun run_execute_immediate(PlRuntime& runtime, std::string_view text);

}  // namespace kivdb
