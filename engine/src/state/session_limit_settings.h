// statement_timeout and lock_timeout as settings: the asking session's own values, which SET,
// RESET and set_config change and SHOW, current_setting and pg_settings read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/session_control.h"

namespace kivdb {

class Engine;

struct SessionLimitSetting {
    std::string_view name;  // PostgreSQL's spelling
    std::atomic<std::uint64_t> SessionControl::*milliseconds;
};

// The setting named `name` in any case, or null.
const SessionLimitSetting* find_session_limit(std::string_view name);

// Sets the asking session's value to `value` (read by parse_duration_ms; "DEFAULT" is 0, no
// limit of its own) and answers it as SHOW would. Fails with PostgreSQL's text, changing
// nothing. A statement of no client session (the server's own) changes nothing.
Result<std::string> set_session_limit(const Engine& engine, const SessionLimitSetting& setting,
                                      std::string_view value);
// The asking session's value as SHOW gives it ("0" when it has none of its own).
std::string session_limit_text(const Engine& engine, const SessionLimitSetting& setting);

}  // namespace kivdb
