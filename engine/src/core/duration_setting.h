// Time settings counted in milliseconds (statement_timeout, lock_timeout,
// idle_in_transaction_session_timeout): reading a value as SET and set_config are given it, and
// writing it as SHOW answers it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// The largest value: PostgreSQL's bound, the largest int of milliseconds.
inline constexpr std::uint64_t kMaxDurationMs = 2147483647;

// `text` (unquoted) as milliseconds: a number, whole or not, with an optional unit (us, ms, s,
// min, h, d; none means ms), rounded to the nearest millisecond. Fails with PostgreSQL's text
// for `name`: "invalid value for parameter "…": "…"", or "-1 ms is outside the valid range for
// parameter "…" (0 .. 2147483647)".
Result<std::uint64_t> parse_duration_ms(std::string_view name, std::string_view text);

// The value as SHOW gives it: "0", or the largest unit that divides it ("90s", "5min", "1500ms").
std::string duration_text(std::uint64_t ms);

}  // namespace kivdb
