// The engine call of a COPY: under the engine lock, with a lock time-out retried, so that a
// busy engine delays the COPY instead of losing its rows.
#pragma once

#include <exception>
#include <string>

#include "core/result.h"
#include "main/log.h"
#include "state/engine_handle.h"

namespace qorkiv {

inline constexpr int kCopyLockAttempts = 3;

// Runs fn(Engine&) -> kivdb::Result<T> under the lock. After kCopyLockAttempts time-outs it
// fails with the lock's message and nothing ran; an exception thrown by the engine becomes
// "INTERNAL: {}".
template <typename T, typename Fn>
kivdb::Result<T> run_copy_locked(kivdb::EngineHandle& handle, Fn&& fn) {
    std::string busy;
    for (int attempt = 0; attempt < kCopyLockAttempts; ++attempt) {
        auto guard = handle.lock_database();
        if (!guard) {
            busy = guard.error();
            log_err("[COPY] Lock timeout during batch insert: " + busy);
            continue;
        }
        try {
            return fn(guard->engine());
        } catch (const std::exception& e) {
            log_err(std::string("[PANIC] Caught panic in COPY: ") + e.what());
            return kivdb::Error{std::string("INTERNAL: ") + e.what()};
        }
    }
    return kivdb::Error{busy};
}

}  // namespace qorkiv
