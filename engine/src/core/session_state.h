// A session's state as pg_stat_activity names it, for every view of the open sessions (the
// catalog view, the console's session list and its monitoring) to say the same.
#pragma once

#include <string_view>

#include "core/session_registry.h"

namespace kivdb {

// "active" while a statement runs, else "idle in transaction" or "idle".
std::string_view session_state(const SessionInfo& info);

}  // namespace kivdb
