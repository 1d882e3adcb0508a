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

// The body of the thread "stats-collector"; never returns. Each sample is read on the last
// committed state; one that cannot be read is skipped, so t can jump.
void stats_collector_loop(std::shared_ptr<kivdb::EngineHandle> engine,
                          std::shared_ptr<StatsRing> ring,
                          std::chrono::steady_clock::time_point started);

// {"points":[{"t":..,"q":..,"i":..,"s":..,"u":..,"d":..,"tc":..,"ms":..,"runs":..},...]},
// oldest first.
std::string stats_history_json(const std::vector<StatsSample>& samples);

// What the statements of the ring's last `window_ms` milliseconds (or as many as it holds)
// came to: client statements a second, and their average time in milliseconds, both over the
// time between the readings of the first and the last sample. Zeros with fewer than two
// samples or counters that fell.
struct RecentFigures {
    double statements_per_second = 0.0;
    double average_latency_ms = 0.0;
};
RecentFigures recent_figures(const std::vector<StatsSample>& samples, std::uint64_t window_ms);

// GET "/api/stats/history".
std::string studio_stats_history(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
