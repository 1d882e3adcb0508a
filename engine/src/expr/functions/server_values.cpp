// Server values: version(), inet_server_port(), pg_backend_pid(), pg_is_in_recovery(),
// current_setting() and set_config(). set_config('TimeZone', …), ('statement_timeout', …) and
// ('lock_timeout', …) set the session's own; for any other setting it answers the value it is
// given and changes nothing (the engine has one set of settings for every session, and clients
// call it only to set session defaults).
#include <unistd.h>

#include "catalog_views/server_settings.h"
#include "core/null_cell.h"
#include "core/text_util.h"
#include "core/time_zone.h"
#include "core/volatile_draws.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"
#include "state/engine.h"
#include "state/session_limit_settings.h"

namespace kivdb {
namespace {

// Drivers look for "PostgreSQL <major>.<minor>" in this text to pick their protocol features;
// the release is the one server_version and server_version_num tell.
constexpr std::string_view kVersionText =
    "PostgreSQL 14.0 (QorKivDB 1.4.0) on x86_64-pc-linux-gnu, 64-bit";

std::string fn_version(const CallArgs&) { return std::string(kVersionText); }

// The port and the process id below are the running server's: a replay of the log would read
// others, so a write that reads them is logged as the values it stored.
std::string fn_inet_server_port(const CallArgs& a) {
    note_server_state_read();
    return std::to_string(a.env().engine->listen_port);
}

// The asking session's registry id, which its BackendKeyData and pg_stat_activity name; the
// process id for the server's own statements.
std::string fn_pg_backend_pid(const CallArgs& a) {
    note_server_state_read();
    const std::uint64_t session = a.env().engine->statement().asking_session;
    return std::to_string(session != 0 ? session : static_cast<std::uint64_t>(::getpid()));
}

std::string fn_pg_is_in_recovery(const CallArgs&) { return "false"; }

bool is_true_text(std::string_view value) { return value == "t" || value == "true"; }

std::string fn_set_config(const CallArgs& a) {
    const std::string given = a.value(0);
    const std::string_view name = trim(given);
    if (const SessionLimitSetting* limit = find_session_limit(name)) {
        Result<std::string> set = set_session_limit(*a.env().engine, *limit, a.value(1));
        return set ? std::move(*set) : make_error_text(set.error());
    }
    if (iequals_ascii(name, "DateStyle")) {
        Result<std::string> set = set_session_date_style(a.value(1), is_true_text(a.value(2)));
        return set ? std::move(*set) : make_error_text(set.error());
    }
    if (!iequals_ascii(name, "TimeZone")) return a.value(1);
    Result<std::string> set = set_session_zone(a.value(1), is_true_text(a.value(2)));
    return set ? std::move(*set) : make_error_text(set.error());
}

// current_setting(name [, missing_ok]): a missing setting is NULL when missing_ok is true.
std::string fn_current_setting(const CallArgs& a) {
    const std::string name = a.value(0);
    if (const ServerSetting* setting = find_server_setting(name)) {
        return server_setting_text(*a.env().engine, *setting);
    }
    if (a.count() > 1 && is_true_text(a.value(1))) return std::string(kNullCell);
    return make_error_text(unknown_setting_message(name));
}

constexpr FunctionDef kRows[] = {
    {"VERSION", 0, 0, 0, FunctionForm::Call, &fn_version, returns("", "text")},
    {"INET_SERVER_PORT", 0, 0, kFnNeedsEngine, FunctionForm::Call, &fn_inet_server_port,
     returns("", "integer")},
    {"PG_BACKEND_PID", 0, 0, kFnNeedsEngine, FunctionForm::Call, &fn_pg_backend_pid,
     returns("", "integer")},
    {"PG_IS_IN_RECOVERY", 0, 0, 0, FunctionForm::Call, &fn_pg_is_in_recovery,
     returns("", "boolean")},
    {"SET_CONFIG", 3, 3, kFnStrict | kFnVolatile | kFnNeedsEngine, FunctionForm::Call,
     &fn_set_config, returns("text,text,boolean", "text")},
    {"CURRENT_SETTING", 1, 2, kFnStrict | kFnVolatile | kFnNeedsEngine, FunctionForm::Call,
     &fn_current_setting, returns("text", "text")},
};

}  // namespace

std::span<const FunctionDef> server_value_functions() { return kRows; }

}  // namespace kivdb
