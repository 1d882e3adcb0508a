// pg_cancel_backend(pid) and pg_terminate_backend(pid [, timeout]): stop another session's
// running statement, or end the session (its transaction rolled back, its client told with
// 57P01). Both only raise the session's stop request, so neither waits for the engine lock or
// for the session; true when a session has that id.
#include <charconv>

#include "core/session_control.h"
#include "expr/functions/function_table.h"
#include "state/engine.h"

namespace kivdb {
namespace {

std::string signal_session(const CallArgs& a, StopRequest request) {
    const std::string pid = a.value(0);
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), id);
    if (error != std::errc() || end != pid.data() + pid.size()) return "f";
    return a.env().engine->activity->sessions.request_stop(id, request) ? "t" : "f";
}

std::string fn_pg_cancel_backend(const CallArgs& a) {
    return signal_session(a, StopRequest::Cancel);
}

std::string fn_pg_terminate_backend(const CallArgs& a) {
    return signal_session(a, StopRequest::Terminate);
}

constexpr FunctionDef kRows[] = {
    {"PG_CANCEL_BACKEND", 1, 1, kFnStrict | kFnVolatile | kFnNeedsEngine, FunctionForm::Call,
     &fn_pg_cancel_backend, returns("integer", "boolean")},
    {"PG_TERMINATE_BACKEND", 1, 2, kFnStrict | kFnVolatile | kFnNeedsEngine, FunctionForm::Call,
     &fn_pg_terminate_backend, returns("integer", "boolean")},
};

}  // namespace

std::span<const FunctionDef> session_signal_functions() { return kRows; }

}  // namespace kivdb
