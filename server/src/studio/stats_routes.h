// The console's activity history: a sampler thread that copies the engine's statement counters
// into the StatsRing once a second, and the route that lists the samples.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "state/engine_handle.h"
#include "studio/stats_ring.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The body of the thread "stats-collector"; never returns. A sample whose engine lock cannot be
// taken within the lock time-out is skipped, so t can jump.
void stats_collector_loop(std::shared_ptr<kivdb::EngineHandle> engine,
                          std::shared_ptr<StatsRing> ring,
                          std::chrono::steady_clock::time_point started);

// {"points":[{"t":..,"q":..,"i":..,"s":..,"u":..,"d":..,"tc":..},...]}, oldest first.
std::string stats_history_json(const std::vector<StatsSample>& samples);

// Statements a second over the ring's last `window` seconds (or as many as it holds): the
// selects, inserts, updates and deletes the Performance screen charts. 0 with fewer than two
// samples.
double recent_statement_rate(const std::vector<StatsSample>& samples, std::uint64_t window);

// GET "/api/stats/history".
std::string studio_stats_history(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
