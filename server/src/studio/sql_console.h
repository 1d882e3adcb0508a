// The console's SQL editor: one text of statements run in order under one hold of the engine
// lock, stopping at the first failure, answered with the last statement's outcome.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The statements of a text, cut at semicolons outside single-quoted strings and $$ blocks,
// trimmed, empty ones dropped.
std::vector<std::string> split_console_statements(std::string_view text);

// The reply body for the last result and the elapsed microseconds.
std::string console_result_json(const kivdb::QueryResult& result, std::uint64_t elapsed_us);

// POST "/api/sql".
std::string studio_sql_console(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
