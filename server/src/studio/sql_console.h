// The console's SQL editor: one text of statements, cut as the PostgreSQL door cuts a simple
// query's script, run in order as one connection of the request's own, stopping at the first
// failure. The answer is the last statement's outcome, with what each statement left behind
// (studio/script_account.h): kept, undone, failed or not run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "studio/console_client.h"
#include "studio/script_account.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The reply body: the last result and the elapsed microseconds, each statement's text, outcome
// and fate (those after a failure too), the failing statement's number (1-based, null when none
// failed), the rows changed by statements that were kept, and the notice of a transaction rolled
// back at the end.
std::string console_result_json(const ConsoleStatements& run, std::uint64_t elapsed_us);

// POST "/api/sql".
std::string studio_sql_console(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
