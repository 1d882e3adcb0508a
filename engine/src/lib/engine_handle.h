// EngineHandle: the shared handle that owns the Engine behind its mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/engine.h"
#include "lib/result.h"

namespace kivdb {

class EngineHandle {
public:
    // A held engine lock; the Engine is reachable only through it.
    class Guard {
    public:
        Engine& engine() { return *engine_; }
        Engine* operator->() { return engine_; }

    private:
        friend class EngineHandle;
        Guard(std::unique_lock<std::timed_mutex> lock, Engine* engine)
            : lock_(std::move(lock)), engine_(engine) {}
        std::unique_lock<std::timed_mutex> lock_;
        Engine* engine_;
    };

    explicit EngineHandle(std::unique_ptr<Engine> engine);

    // Tries the lock with back-off until the lock timeout; fails with the busy message.
    Result<Guard> lock_database();
    // One attempt, no waiting.
    std::optional<Guard> try_lock_database();

    void set_lock_timeout_seconds(std::uint32_t seconds) { lock_timeout_seconds_ = seconds; }
    std::uint32_t lock_timeout_seconds() const { return lock_timeout_seconds_; }

private:
    std::timed_mutex mutex_;
    std::unique_ptr<Engine> engine_;
    std::uint32_t lock_timeout_seconds_ = 30;
};

}  // namespace kivdb
