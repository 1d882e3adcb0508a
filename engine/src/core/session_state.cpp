// A session's state as pg_stat_activity names it.
#include "core/session_state.h"

namespace kivdb {

std::string_view session_state(const SessionInfo& info) {
    if (!info.sql_id.empty()) return "active";
    return info.in_transaction ? "idle in transaction" : "idle";
}

}  // namespace kivdb
