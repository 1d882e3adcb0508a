// The console's catalog listings (views, indexes, functions, sequences, tickets, the emit log),
// its engine-session list and kill, and statement plans: each runs one statement and reshapes
// its rows into JSON.
#pragma once

#include <cstdint>
#include <map>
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
// Statement texts by SQL_ID, from the rows of V$SQL (empty when it lacks either column).
using StatementTexts = std::map<std::string, std::string, std::less<>>;
StatementTexts statement_texts(const kivdb::QueryResult& statements);
// {"ok":true,"sessions":[...]} from the rows of V$SESSION read by column name, numbered from 1;
// a session's current statement is its text in `texts`, else its SQL_ID, and its elapsed time
// the seconds from LOGON_TIME to `now`.
std::string sessions_json(const kivdb::QueryResult& sessions, const StatementTexts& texts,
                          std::uint64_t now);

}  // namespace qorkiv
