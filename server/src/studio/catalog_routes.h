// The console's catalog listings (views, indexes, functions, sequences, tickets, the emit log),
// its engine-session list and kill, and statement plans: each runs one statement and reshapes
// its rows into JSON.
#pragma once

#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

std::string studio_views(const StudioRequest& request, StudioContext& context);
std::string studio_functions(const StudioRequest& request, StudioContext& context);
std::string studio_sequences(const StudioRequest& request, StudioContext& context);
std::string studio_tickets(const StudioRequest& request, StudioContext& context);
std::string studio_indexes(const StudioRequest& request, StudioContext& context);
std::string studio_emit_history(const StudioRequest& request, StudioContext& context);
std::string studio_sessions(const StudioRequest& request, StudioContext& context);
std::string studio_kill_session(const StudioRequest& request, StudioContext& context);
std::string studio_explain(const StudioRequest& request, StudioContext& context);

// The first cell of every row that has one, as a JSON array of strings (NULL as null).
std::string first_cells_json(const kivdb::QueryResult& result);
// {"ok":true,"sessions":[...]} from the rows of V$SESSION, numbered from 1.
std::string sessions_json(const kivdb::QueryResult& result);

}  // namespace qorkiv
