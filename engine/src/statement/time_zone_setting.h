// SET TIME ZONE, SET timezone and RESET timezone: the asking session's zone.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

// Answers SET [SESSION | LOCAL] TIME ZONE value, SET [SESSION | LOCAL] timezone {= | TO}
// value and RESET {timezone | TIME ZONE}; nothing for any other statement. The value is a
// quoted zone name or offset, a number of hours, INTERVAL '…' [HOUR TO MINUTE], LOCAL or
// DEFAULT. An unknown zone is refused and changes nothing.
std::optional<QueryResult> answer_time_zone_setting(const Statement& statement);

}  // namespace kivdb
