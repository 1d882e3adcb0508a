// The flusher's passes and their adaptive schedule.
#include "persistence/flush_loop.h"

#include <cstdio>
#include <thread>

#include "persistence/engine_persistence.h"

namespace kivdb {
namespace {

void report_flush_failure(const std::string& error) {
    std::fprintf(stderr, "[WAL] CRITICAL: flush failed — data at risk: %s\n", error.c_str());
}

}  // namespace

void FlushSchedule::record(Pass pass) {
    switch (pass) {
        case Pass::Busy:
            clean_passes_ = 0;
            interval_us_ = 500;
            return;
        case Pass::Flushed:
            if (clean_passes_ < UINT32_MAX) ++clean_passes_;
            interval_us_ = clean_passes_ <= 10 ? 2'000 : clean_passes_ <= 50 ? 5'000 : 10'000;
            return;
        case Pass::Failed:
            clean_passes_ = 0;
            interval_us_ = 2'000;
            return;
        case Pass::NoPersistence:
            return;
    }
}

FlushSchedule::Pass flush_pass(EngineHandle& handle) {
    auto guard = handle.try_lock_database();
    if (!guard) return FlushSchedule::Pass::Busy;
    if (guard->engine().persistence() == nullptr) return FlushSchedule::Pass::NoPersistence;
    auto flushed = flush_log(guard->engine());
    if (flushed) return FlushSchedule::Pass::Flushed;
    report_flush_failure(flushed.error());
    return FlushSchedule::Pass::Failed;
}

void wal_flush_loop(EngineHandle& handle, bool pause_between_passes, std::stop_token stop) {
    FlushSchedule schedule;
    while (!stop.stop_requested()) {
        if (pause_between_passes) std::this_thread::sleep_for(schedule.pause());
        schedule.record(flush_pass(handle));
    }
}

Status final_flush(EngineHandle& handle) {
    auto guard = handle.lock_database();
    if (!guard) return Error{guard.error()};
    auto flushed = flush_log(guard->engine());
    if (!flushed) report_flush_failure(flushed.error());
    return flushed;
}

}  // namespace kivdb
