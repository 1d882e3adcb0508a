// SET, RESET and DISCARD: the engine-wide settings and the client settings accepted as is.
#pragma once

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

class Engine;

// Answers every statement whose U starts "SET ", "RESET " or "DISCARD ": the tag "SET" (or
// "SET <name> = <value>" for the engine's own settings), or an error naming the bad value.
// Nothing here is logged; settings return to their start-up values at the next start.
QueryResult answer_session_setting(Engine& engine, const Statement& statement);

}  // namespace kivdb
