// The engine call of a COPY: under the engine lock, with a lock time-out retried, so that a
// busy engine delays the COPY instead of losing its rows; answered once its log is on disk.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "main/guarded_run.h"
#include "main/log.h"
#include "main/statement_entry.h"
#include "persistence/engine_persistence.h"
#include "state/engine_handle.h"

namespace qorkiv {

inline constexpr int kCopyLockAttempts = 3;

// Runs fn(Engine&) -> kivdb::Result<T> under the lock for `session`. After kCopyLockAttempts
// time-outs it fails with the lock's message and nothing ran; an exception thrown by the engine
// becomes "INTERNAL: {}". What fn logged or could have seen is on disk before this returns (or
// the flush's failure is returned).
template <typename T, typename Fn>
kivdb::Result<T> run_copy_locked(kivdb::EngineHandle& handle, kivdb::SessionId session, Fn&& fn) {
    std::string busy;
    for (int attempt = 0; attempt < kCopyLockAttempts; ++attempt) {
        auto guard = handle.lock_database(session);
        if (!guard) {
            busy = guard.error();
            log_err("[COPY] Lock timeout during batch insert: " + busy);
            continue;
        }
        kivdb::Engine& engine = guard->engine();
        kivdb::Result<T> result =
            run_guarded([&]() -> kivdb::Result<T> { return fn(engine); },
                        [](std::string_view what) -> kivdb::Result<T> {
                            log_err("[PANIC] Caught panic in COPY: " + std::string(what));
                            return kivdb::Error{internal_failure_text(what)};
                        });
        const std::uint64_t seen = undurable_through(handle, engine);
        { kivdb::EngineHandle::Guard released = std::move(*guard); }
        if (kivdb::Status durable = wait_for_log(handle, seen); !durable) {
            return kivdb::Error{durable.error()};
        }
        return result;
    }
    return kivdb::Error{busy};
}

}  // namespace qorkiv
