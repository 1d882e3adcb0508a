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

std::uint64_t statements_of(const StatsSample& sample) {
    return sample.s + sample.i + sample.u + sample.d;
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

double recent_statement_rate(const std::vector<StatsSample>& samples, std::uint64_t window) {
    if (samples.size() < 2) return 0.0;
    const StatsSample& last = samples.back();
    std::size_t first = samples.size() - 2;
    while (first > 0 && last.t - samples[first - 1].t <= window) --first;
    const StatsSample& start = samples[first];
    // A restore can set the counters back: a fall is no negative rate.
    if (last.t <= start.t || statements_of(last) < statements_of(start)) return 0.0;
    return static_cast<double>(statements_of(last) - statements_of(start)) /
           static_cast<double>(last.t - start.t);
}

std::string studio_stats_history(const StudioRequest&, StudioContext& context) {
    return json_reply(200, stats_history_json(context.stats->snapshot()));
}

}  // namespace qorkiv
