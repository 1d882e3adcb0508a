// One guard around a call into the engine from a door's own thread: whatever the call throws is
// turned into the door's answer instead of ending the thread (and with it the server).
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "core/query_result.h"

namespace qorkiv {

// Runs fn(); when it throws, returns on_fault(what) with the exception's message, or "internal
// error" for a thrown non-exception. fn and on_fault return the same type.
template <typename Fn, typename OnFault>
auto run_guarded(Fn&& fn, OnFault&& on_fault) -> decltype(std::forward<Fn>(fn)()) {
    std::string what;
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "internal error";
    }
    return std::forward<OnFault>(on_fault)(std::string_view(what));
}

// The failure a client sees for a fault inside the engine.
inline std::string internal_failure_text(std::string_view what) {
    return "INTERNAL: " + std::string(what);
}

inline kivdb::QueryResult internal_failure(std::string_view what) {
    return kivdb::QueryResult::error(internal_failure_text(what));
}

// Logs "[PANIC] Caught panic in <site>: <statement> — <what>", the statement's secrets redacted
// and cut short, and returns the client's failure.
kivdb::QueryResult statement_panic(std::string_view site, std::string_view statement,
                                   std::string_view what);

}  // namespace qorkiv
