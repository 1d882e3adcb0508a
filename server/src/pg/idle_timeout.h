// idle_in_transaction_session_timeout: the session's own setting, its SET, RESET and SHOW, and
// the reply that ends a session idle inside a transaction past it.
//
// A session idle inside an open transaction holds back every other writer (one writer at a
// time), so a client that forgets a transaction, or dies with one open behind a half-open
// socket, would stop all writes until the lock timeout of each; past this setting the session
// is ended and its transaction rolled back. Milliseconds; 0 (the default) never ends one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace qorkiv {

inline constexpr std::string_view kIdleTimeoutSqlstate = "25P03";
inline constexpr std::string_view kIdleTimeoutMessage =
    "terminating connection due to idle-in-transaction timeout";

// The answer to SET / RESET / SHOW idle_in_transaction_session_timeout (SET SESSION and TO
// too), changing `timeout_ms` (the session's) for SET and RESET (back to `default_ms`);
// nullopt for any other statement. A value is read by parse_duration_ms; anything else is
// refused with 22023 and changes nothing.
std::optional<kivdb::QueryResult> answer_idle_timeout(std::string_view statement,
                                                      std::uint64_t& timeout_ms,
                                                      std::uint64_t default_ms);

}  // namespace qorkiv
