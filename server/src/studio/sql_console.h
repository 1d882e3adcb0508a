// The console's SQL editor: one text of statements, cut as the PostgreSQL door cuts a simple
// query's script, run in order as one connection of the request's own, stopping at the first
// failure. The answer is the last statement's outcome, with what each statement left behind:
// kept, undone (it ran inside a transaction that was rolled back, or that the request left open
// and rolled back at its end), or failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "studio/console_client.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

enum class StepFate : std::uint8_t { Kept, Undone, Failed };

struct ScriptAccount {
    std::vector<StepFate> fates;  // one per step
    std::uint64_t kept_affected = 0;
    bool rolled_back_at_end = false;  // a transaction was still open when the script ended
};

// What became of each step: a step inside a transaction stays undecided until the transaction
// ends (kept by COMMIT, undone by anything else ending it, or by the end of the request when
// `left_open`).
ScriptAccount account_console_script(const std::vector<ConsoleStep>& steps, bool left_open);

// The reply body: the last result and the elapsed microseconds, each statement's text, outcome
// and fate, the failing statement's number (1-based, null when none failed), the rows changed
// by statements that were kept, and the notice of a transaction rolled back at the end.
std::string console_result_json(const ConsoleStatements& run, std::uint64_t elapsed_us);

// POST "/api/sql".
std::string studio_sql_console(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
