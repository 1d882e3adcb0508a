// The console's activity history.
#include "studio/stats_routes.h"

#include <thread>

#include "state/engine.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

std::uint64_t seconds_since(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
}

}  // namespace

void stats_collector_loop(std::shared_ptr<kivdb::EngineHandle> engine,
                          std::shared_ptr<StatsRing> ring,
                          std::chrono::steady_clock::time_point started) {
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        StatsSample sample;
        sample.t = seconds_since(started);
        {
            auto guard = engine->lock_database();
            if (!guard) continue;
            guard->keep_read_view();  // only reads
            const kivdb::TableStore& store = guard->engine().store();
            sample.q = store.statement_count;
            sample.i = store.insert_count;
            sample.s = guard->engine().activity->queries.selects();
            sample.u = store.update_count;
            sample.d = store.delete_count;
            sample.tc = store.tables.size();
        }
        ring->push(sample);
    }
}

std::string stats_history_json(const std::vector<StatsSample>& samples) {
    std::string out = R"({"points":[)";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const StatsSample& p = samples[k];
        if (k > 0) out += ',';
        out += R"({"t":)" + std::to_string(p.t) + R"(,"q":)" + std::to_string(p.q) + R"(,"i":)" +
               std::to_string(p.i) + R"(,"s":)" + std::to_string(p.s) + R"(,"u":)" +
               std::to_string(p.u) + R"(,"d":)" + std::to_string(p.d) + R"(,"tc":)" +
               std::to_string(p.tc) + "}";
    }
    return out + "]}";
}

std::string studio_stats_history(const StudioRequest&, StudioContext& context) {
    return json_reply(200, stats_history_json(context.stats->snapshot()));
}

}  // namespace qorkiv
