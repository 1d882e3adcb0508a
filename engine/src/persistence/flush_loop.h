// The log flusher: a background thread that writes and fsyncs queued log records. A session
// waiting for its records (group commit) wakes it at once; otherwise it passes a few
// milliseconds after the statements, taking the engine lock only when it is free. The write
// and the fsync run after the engine lock is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "core/result.h"
#include "state/engine_handle.h"

namespace kivdb {

// The adaptive pause: 2 ms at first and after a failure, 5 ms after 10 clean passes, 10 ms
// after 50, and 500 µs after a pass that found the engine busy. After a failed pass the next
// one waits retry_pause() even when sessions wait for their records, so a failing disk is not
// hammered in a tight loop: 10 ms, doubling with each failure in a row up to 1 s.
class FlushSchedule {
  public:
    enum class Pass : std::uint8_t { Busy, Flushed, Failed, NoPersistence };

    void record(Pass pass);
    std::chrono::microseconds pause() const { return std::chrono::microseconds(interval_us_); }
    std::uint32_t clean_passes() const { return clean_passes_; }
    // Zero unless the last pass that reached the log failed.
    std::chrono::milliseconds retry_pause() const;

  private:
    std::uint32_t clean_passes_ = 0;
    std::uint32_t failures_in_row_ = 0;
    std::int64_t interval_us_ = 2'000;
};

// Whether a pass waits for the engine lock (a session waits for the records) or steps aside
// when the engine is busy (nobody waits). Every pass claims the writer's role first (see
// log_sync.h): Wait waits for a write in flight to end, StepAside and Lead give up then. Lead
// is a session writing its own records: it waits for the engine lock but not for another write.
enum class FlushUrgency : std::uint8_t { StepAside, Wait, Lead };

// One pass: takes the queued records under the engine lock and writes and fsyncs them after
// releasing it, then tells the waiting sessions. A failure is printed as "[WAL] CRITICAL:
// flush failed — data at risk: {}" and handed to the waiters.
FlushSchedule::Pass flush_pass(EngineHandle& handle,
                               FlushUrgency urgency = FlushUrgency::StepAside);

// A committing session's own pass, under the guard its statement ran under: when no write is in
// flight, takes the queued records, releases the guard (handing the engine on to the next
// session) and writes and fsyncs them; Busy, the guard released all the same, when a write is
// in flight (the session then waits for the flusher's next pass).
FlushSchedule::Pass lead_flush(EngineHandle& handle, EngineHandle::Guard guard);

// The body of the "wal-flush" thread: passes until stop is requested (never, for a detached
// thread). pause_between_passes is false when performance.wal_batch_flush_immediate is 0.
void wal_flush_loop(EngineHandle& handle, bool pause_between_passes, std::stop_token stop = {});

// The last flush before the process exits: waits for the engine lock (up to its timeout),
// then flushes. Errors are printed as by a pass and returned.
Status final_flush(EngineHandle& handle);

}  // namespace kivdb
