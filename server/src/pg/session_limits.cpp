// A PostgreSQL session's time limits from its start-up packet.
#include "pg/session_limits.h"

#include <array>
#include <string_view>

#include "core/duration_setting.h"
#include "core/text_util.h"
#include "main/log.h"
#include "pg/backend_messages.h"

namespace qorkiv {

namespace {

// Applies start-up options through a table that pairs each limit's name with a setter.
// apply_startup_settings parses a matching option's value to milliseconds and hands it to the
// setter, which writes to the registry entry's control or to the session state. The first value
// that fails to parse stops the loop and is answered with a fatal reply.
struct StartupLimit {
    std::string_view name;
    void (*set)(SessionState&, kivdb::SessionControl&, std::uint64_t);
};

constexpr std::array<StartupLimit, 3> kStartupLimits = {{
    {"statement_timeout", [](SessionState&, kivdb::SessionControl& c,
                             std::uint64_t ms) { c.statement_timeout_ms = ms; }},
    {"lock_timeout",
     [](SessionState&, kivdb::SessionControl& c, std::uint64_t ms) { c.lock_timeout_ms = ms; }},
    {"idle_in_transaction_session_timeout",
     [](SessionState& s, kivdb::SessionControl&, std::uint64_t ms) {
         s.idle_in_transaction_timeout_ms = ms;
     }},
}};

}  // namespace

bool apply_startup_settings(const std::vector<std::pair<std::string, std::string>>& settings,
                            SessionState& state, const SessionContext& context,
                            SessionStream& stream) {
    kivdb::SessionRegistry::Entry* entry = session_registry_entry(state, context);
    // Without an entry there is no control to write to, so no value is even parsed.
    if (entry == nullptr) return true;
    for (const auto& [name, value] : settings) {
        for (const StartupLimit& limit : kStartupLimits) {
            // Names match in any ASCII letter case; when an option is repeated, its last value
            // stays.
            if (!kivdb::iequals_ascii(name, limit.name)) continue;
            kivdb::Result<std::uint64_t> ms = kivdb::parse_duration_ms(limit.name, value);
            if (!ms) {
                log_err("[QORDB] Client " + state.peer + ": " + ms.error());
                std::string reply;
                append_fatal_response(reply, "22023", ms.error());
                (void)stream.write_all(reply);
                return false;
            }
            limit.set(state, entry->control, *ms);
        }
    }
    return true;
}

}  // namespace qorkiv
