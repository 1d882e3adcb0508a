// The flusher's passes and their adaptive schedule.
#include "persistence/flush_loop.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "persistence/engine_persistence.h"
#include "persistence/log_loss.h"
#include "persistence/persistence.h"

namespace kivdb {
namespace {

void report_flush_failure(const std::string& error) {
    std::fprintf(stderr, "[WAL] CRITICAL: flush failed — data at risk: %s\n", error.c_str());
}

// Writing the log out changes no committed state: the published read view stays.
Result<EngineHandle::Guard> lock_for(EngineHandle& handle, FlushUrgency urgency) {
    Result<EngineHandle::Guard> guard = urgency == FlushUrgency::StepAside
                                            ? handle.try_lock_database()
                                            : handle.lock_for_log_write();
    if (guard) guard->keep_read_view();
    return guard;
}

// The writer's role: a session leading its own flush steps aside for a write in flight (it
// waits for that write's end instead); the flusher's unhurried pass too.
bool claim_for(LogSync& sync, FlushUrgency urgency) {
    if (urgency != FlushUrgency::Wait) return sync.try_claim_write();
    sync.claim_write();
    return true;
}

// Writes what the guard's engine has queued, the engine lock released before the write.
Status write_out(EngineHandle& handle, EngineHandle::Guard guard) {
    auto write = wal_take_write(guard.engine().persistence()->wal);
    { EngineHandle::Guard released = std::move(guard); }
    if (!write) return Error{write.error()};
    if (Status done = wal_finish_write(*write); !done) return done;
    handle.log_sync().publish_durable(write->durable_lsn);
    return ok_status();
}

// The statements whose records a failed write carried (and every later one) have run: before
// their sessions hear of the failure, the engine goes back to what the log on disk holds. The
// writer's role is still held, so no other write can put the records on disk meanwhile. When
// even that fails, memory holds changes the log never will: the process ends, and a restart
// recovers from the disk.
void return_memory_to_log(EngineHandle& handle, const std::string& error) {
    std::optional<Result<EngineHandle::Guard>> guard;
    while (!guard || !*guard) guard.emplace(handle.lock_database());
    Engine& engine = (*guard)->engine();
    const std::uint64_t lost_through = logged_through(engine);
    if (Status back = return_to_logged_state(engine, error); !back) {
        std::fprintf(stderr,
                     "[WAL] FATAL: the log could not be brought in line with memory after a "
                     "failed write: %s — stopping; a restart recovers from the disk\n",
                     back.error().c_str());
        std::_Exit(1);
    }
    std::fprintf(stderr,
                 "[WAL] Statements not on disk were undone in memory (log records up to LSN "
                 "%llu)\n",
                 static_cast<unsigned long long>(lost_through));
    handle.log_sync().publish_loss(error, lost_through);
}

FlushSchedule::Pass finish_pass(EngineHandle& handle, const Status& written) {
    if (written) return FlushSchedule::Pass::Flushed;
    report_flush_failure(written.error());
    return_memory_to_log(handle, written.error());
    return FlushSchedule::Pass::Failed;
}

// Sleeps for `pause`, waking early when stop is requested.
void pause_unless_stopped(std::chrono::milliseconds pause, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, stop, pause, [] { return false; });
}

}  // namespace

void FlushSchedule::record(Pass pass) {
    switch (pass) {
        case Pass::Busy:
            clean_passes_ = 0;
            interval_us_ = 500;
            return;
        case Pass::Flushed:
            failures_in_row_ = 0;
            if (clean_passes_ < UINT32_MAX) ++clean_passes_;
            interval_us_ = clean_passes_ <= 10 ? 2'000 : clean_passes_ <= 50 ? 5'000 : 10'000;
            return;
        case Pass::Failed:
            if (failures_in_row_ < UINT32_MAX) ++failures_in_row_;
            clean_passes_ = 0;
            interval_us_ = 2'000;
            return;
        case Pass::NoPersistence:
            return;
    }
}

std::chrono::milliseconds FlushSchedule::retry_pause() const {
    if (failures_in_row_ == 0) return std::chrono::milliseconds(0);
    const std::uint32_t doublings = std::min<std::uint32_t>(failures_in_row_ - 1, 7);
    return std::chrono::milliseconds(std::min<std::int64_t>(10LL << doublings, 1'000));
}

// The pass of a claimed writer's role under a held engine lock.
FlushSchedule::Pass claimed_pass(EngineHandle& handle, EngineHandle::Guard guard) {
    if (guard.engine().persistence() == nullptr) {
        handle.log_sync().release_write();
        return FlushSchedule::Pass::NoPersistence;
    }
    return finish_pass(handle, write_out(handle, std::move(guard)));
}

FlushSchedule::Pass flush_pass(EngineHandle& handle, FlushUrgency urgency) {
    LogSync& sync = handle.log_sync();
    if (!claim_for(sync, urgency)) return FlushSchedule::Pass::Busy;
    auto guard = lock_for(handle, urgency);
    if (!guard) {
        sync.release_write();
        return FlushSchedule::Pass::Busy;
    }
    return claimed_pass(handle, std::move(*guard));
}

FlushSchedule::Pass lead_flush(EngineHandle& handle, EngineHandle::Guard guard) {
    if (!handle.log_sync().try_claim_write()) return FlushSchedule::Pass::Busy;
    return claimed_pass(handle, std::move(guard));
}

void wal_flush_loop(EngineHandle& handle, bool pause_between_passes, std::stop_token stop) {
    FlushSchedule schedule;
    LogSync& sync = handle.log_sync();
    while (!stop.stop_requested()) {
        if (const auto retry = schedule.retry_pause(); retry.count() > 0) {
            pause_unless_stopped(retry, stop);
            if (stop.stop_requested()) return;
        }
        const bool demanded =
            pause_between_passes ? sync.wait_for_demand(schedule.pause()) : sync.demanded();
        schedule.record(
            flush_pass(handle, demanded ? FlushUrgency::Wait : FlushUrgency::StepAside));
    }
}

Status final_flush(EngineHandle& handle) {
    LogSync& sync = handle.log_sync();
    sync.claim_write();
    auto guard = handle.lock_database();
    if (!guard || guard->engine().persistence() == nullptr) {
        sync.release_write();
        return guard ? ok_status() : Status{Error{guard.error()}};
    }
    Status written = write_out(handle, std::move(*guard));
    if (!written) {
        report_flush_failure(written.error());
        return_memory_to_log(handle, written.error());
    }
    return written;
}

}  // namespace kivdb
