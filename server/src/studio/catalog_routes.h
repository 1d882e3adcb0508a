// The console's catalog listings (views, indexes, functions, sequences, tickets, the emit log),
// session kill and statement plans, each running one statement and reshaping its rows into
// JSON; and its session list, read from the session registry without the engine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/session_registry.h"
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
// {"ok":true,"sessions":[...]} from the session registry's entries, numbered from 1: each
// session's user, its running statement's text (empty between statements) and the seconds from
// its logon to `now`.
std::string sessions_json(const std::vector<std::pair<std::uint64_t, kivdb::SessionInfo>>& sessions,
                          std::uint64_t now);

}  // namespace qorkiv
