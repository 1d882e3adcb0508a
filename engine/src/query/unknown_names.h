// Names a SELECT uses, checked against its sources' columns before any row is read.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "query/join_parse.h"
#include "query/select_parse.h"

namespace kivdb {

class Engine;

// The refusal of a statement that names a function or a column that does not exist (42883,
// 42703), found by running it over its sources' columns with no rows, as PostgreSQL refuses
// such a statement before it reads anything; nothing when every name resolves, when a source
// is not a stored table, or when a run over no rows would still compute something (an
// aggregate over all rows gives one row; a subquery may run).
std::optional<QueryResult> refused_names(Engine& engine, std::string_view text,
                                         const SelectStatement& stmt, const FromList& from);

}  // namespace kivdb
