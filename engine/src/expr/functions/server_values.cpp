// Server values: version(), inet_server_port(), pg_backend_pid(), pg_is_in_recovery() and
// set_config(), which answers the value it is given and changes nothing (the engine has one
// set of settings for every session, and clients call it only to set session defaults).
#include <unistd.h>

#include "expr/functions/function_table.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Drivers look for "PostgreSQL <major>.<minor>" in this text to pick their protocol features.
constexpr std::string_view kVersionText =
    "QorKivDB 1.4.0 on x86_64-pc-linux-gnu, compatible with PostgreSQL 14.0, 64-bit";

std::string fn_version(const CallArgs&) { return std::string(kVersionText); }

std::string fn_inet_server_port(const CallArgs& a) {
    return std::to_string(a.env().engine->listen_port);
}

std::string fn_pg_backend_pid(const CallArgs&) { return std::to_string(::getpid()); }

std::string fn_pg_is_in_recovery(const CallArgs&) { return "false"; }

std::string fn_set_config(const CallArgs& a) { return a.value(1); }

constexpr FunctionDef kRows[] = {
    {"VERSION", 0, 0, 0, FunctionForm::Call, &fn_version},
    {"INET_SERVER_PORT", 0, 0, kFnNeedsEngine, FunctionForm::Call, &fn_inet_server_port},
    {"PG_BACKEND_PID", 0, 0, 0, FunctionForm::Call, &fn_pg_backend_pid},
    {"PG_IS_IN_RECOVERY", 0, 0, 0, FunctionForm::Call, &fn_pg_is_in_recovery},
    {"SET_CONFIG", 3, 3, kFnStrict | kFnVolatile, FunctionForm::Call, &fn_set_config},
};

}  // namespace

std::span<const FunctionDef> server_value_functions() { return kRows; }

}  // namespace kivdb
