// Pinning the clock and random values of a logged row statement, so that replaying its log
// record rebuilds the very values the statement stored, not new ones.
#pragma once

#include <optional>
#include <string>

#include "core/statement.h"

namespace kivdb {

class TableExprCache;

// For an INSERT, UPDATE, DELETE or MERGE text, alone or after WITH: every call of a clock
// function (NOW(), CURRENT_TIMESTAMP, CURRENT_DATE, ...) is replaced by the value it gives now,
// written in the call's type (TIMESTAMPTZ '…'), once per statement, as PostgreSQL fixes the
// clock for a statement. In an INSERT ... VALUES, whose
// calls each make one value, RANDOM() and GEN_RANDOM_UUID() are replaced as well; where one
// call serves many rows (UPDATE, INSERT ... SELECT) they are left to vary row by row.
// Calls inside string literals, quoted names and comments are not touched. Nothing when the
// statement has no call to pin (its text stands as it is). The calls are compiled once, into
// `compiled`, and evaluated afresh each time.
std::optional<std::string> pin_volatile_values(const Statement& statement,
                                               TableExprCache& compiled);

}  // namespace kivdb
