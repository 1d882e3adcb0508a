// The session's statement_timeout and lock_timeout settings.
#include "state/session_limit_settings.h"

#include <array>

#include "core/duration_setting.h"
#include "core/text_util.h"
#include "state/session_control_of.h"

namespace kivdb {

namespace {

// Ties each setting name to a member of SessionControl, so one setter and one reader serve both
// limits. A caller looks its row up with find_session_limit, then passes it on with the engine,
// whose asking session holds the value.
constexpr std::array<SessionLimitSetting, 2> kLimits = {{
    {"statement_timeout", &SessionControl::statement_timeout_ms},
    {"lock_timeout", &SessionControl::lock_timeout_ms},
}};

}  // namespace

const SessionLimitSetting* find_session_limit(std::string_view name) {
    for (const SessionLimitSetting& setting : kLimits) {
        // The table is static, so the pointer stays valid for the whole run.
        if (iequals_ascii(name, setting.name)) return &setting;
    }
    return nullptr;
}

Result<std::string> set_session_limit(const Engine& engine, const SessionLimitSetting& setting,
                                      std::string_view value) {
    std::uint64_t ms = 0;
    if (!iequals_ascii(trim(value), "DEFAULT")) {
        Result<std::uint64_t> parsed = parse_duration_ms(setting.name, value);
        if (!parsed) return Error{parsed.error()};
        ms = *parsed;
    }
    // Without a session nothing is stored, yet the parsed value is still answered.
    if (const std::shared_ptr<SessionControl> control = asking_session_control(engine)) {
        ((*control).*setting.milliseconds).store(ms);
    }
    return duration_text(ms);
}

std::string session_limit_text(const Engine& engine, const SessionLimitSetting& setting) {
    const std::shared_ptr<SessionControl> control = asking_session_control(engine);
    // A missing session reads as 0, just like a stored 0.
    return duration_text(control ? ((*control).*setting.milliseconds).load() : 0);
}

}  // namespace kivdb
