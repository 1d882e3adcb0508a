// Speed mode ("Gear 2"): ENABLE/DISABLE VELTRA SPEED, SHOW VELTRA STATUS, the veltra_points
// statements, and the reads its workers answer.
//
// A worker answers a read only while its copy is current: no change reached the shared engine
// since the copy was taken (its log position and this entry's change count are the same) and
// no transaction is open. Anything else, and every write, runs on the shared engine as in
// Gear 1; a stale copy is replaced in the background by the coordinator.
//
// Lock order: the gear lock before the engine lock, never the reverse. Routed reads share the
// gear lock, so workers serve in parallel; the commands take it alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "core/query_result.h"
#include "state/engine_handle.h"

namespace qorkiv {

struct SpeedState;

class SpeedMode {
  public:
    explicit SpeedMode(std::shared_ptr<kivdb::EngineHandle> handle);
    // Stops the workers of a speed mode still on.
    ~SpeedMode();
    SpeedMode(const SpeedMode&) = delete;
    SpeedMode& operator=(const SpeedMode&) = delete;

    // The answer to a speed command or to a read a current worker served; nothing when the
    // statement takes the plain path. A statement that may change anything marks the copies
    // stale before it runs.
    std::optional<kivdb::QueryResult> answer(std::string_view sql, kivdb::SessionId session);
    // After a plain-path statement: marks the copies stale again (its change is now visible)
    // and adds speed mode's rows to SHOW ALL.
    void after_plain(std::string_view sql, kivdb::QueryResult& result);
    // Speed mode is on: its workers answer reads.
    bool on() const { return on_.load(); }

  private:
    kivdb::QueryResult enable(kivdb::SessionId session);
    kivdb::QueryResult disable(kivdb::SessionId session);
    kivdb::QueryResult status();
    std::optional<kivdb::QueryResult> route_read(std::string_view sql, kivdb::SessionId session);
    bool copies_current(SpeedState& state, kivdb::SessionId session);
    void reseed(SpeedState& state);

    std::shared_ptr<kivdb::EngineHandle> handle_;
    std::shared_mutex gear2_;
    std::unique_ptr<SpeedState> state_;  // under gear2_; null in Gear 1
    // Statements that may have changed the shared engine, counted before and after each runs.
    std::atomic<std::uint64_t> changes_{0};
    // Mirrors "the slot holds a state", read without the gear lock.
    std::atomic<bool> on_{false};
};

}  // namespace qorkiv
