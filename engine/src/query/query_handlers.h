// query/ owns: SELECT: relations, joins, grouping, aggregates, ordering, subqueries, set
//          operations, point reads.
//        uses: core/, state/, expr/ and schema/, never statement/.
//        used by: the statement road, dml/ (INSERT ... SELECT) and views.
//
// Query execution: the executors that the query routes and the dispatch hand statements to.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// query/explain.cpp: EXPLAIN
QueryResult explain_statement(Engine& engine, std::string_view text);

// query/with_query.cpp: WITH queries
QueryResult execute_with_query(Engine& engine, std::string_view text);

// query/select.cpp: SELECT
QueryResult execute_select(Engine& engine, std::string_view text);

// query/connect_by.cpp: hierarchical queries
QueryResult execute_connect_by(Engine& engine, std::string_view text);

// query/set_operations.cpp: UNION [ALL], INTERSECT and EXCEPT
enum class SetOperationKind : std::uint8_t { UnionAll = 0, Union = 1, Intersect = 2, Except = 3 };
struct SetOperation {
    SetOperationKind kind = SetOperationKind::Union;
    std::size_t position = 0;  // byte offset of the operator in the text
};
// The first top-level set operator outside quotes and parentheses, or nothing.
std::optional<SetOperation> find_set_operation(std::string_view text);
QueryResult execute_set_operation(Engine& engine, std::string_view text, SetOperation operation);
// The statements of the branches, outer parentheses and the trailing ORDER BY / LIMIT cut off;
// one branch when the text has no top-level set operator.
std::vector<std::string_view> set_operation_branches(std::string_view text);

// query/values.cpp: VALUES
QueryResult execute_values_query(Engine& engine, std::string_view text);

}  // namespace kivdb
