// The console's activity history.
#include "studio/stats_routes.h"

#include <thread>

#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/route_helpers.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Samples the engine's running totals into a shared ring and turns ring snapshots into JSON or
// into rates. The collector loop fills each sample in two steps, first the counters seen by a
// committed read, then the statement history's totals and the time, and pushes it only when both
// are done. The samples hold totals, not rates, so recent_figures subtracts an older sample from
// the newest, while the history route lists the totals as they are. Time is counted from the
// caller's steady-clock start, so a change of the wall clock does not disturb the spacing.
std::uint64_t since(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
}

}  // namespace

// The shared pointers are taken by value, so the engine handle and the ring stay alive for as long
// as this loop runs, whatever the starter does with its own.
void stats_collector_loop(std::shared_ptr<kivdb::EngineHandle> engine,
                          std::shared_ptr<StatsRing> ring,
                          std::chrono::steady_clock::time_point started) {
    while (true) {
        // Sleeping comes first, so the first sample appears about a second after the start, and a
        // failed read below waits a second before the next try instead of spinning.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        StatsSample sample;
        // Read on the last committed state: a long statement never holds a sample back.
        const ConsoleOutcome read = read_committed_state(*engine, [&](const kivdb::Engine& view) {
            const kivdb::TableStore& store = view.store();
            sample.q = console_statement_total(view);
            sample.i = store.insert_count;
            sample.s = view.activity->queries.selects();
            sample.u = store.update_count;
            sample.d = store.delete_count;
            sample.tc = store.tables.size();
        });
        // Nothing is pushed after a failed read, so the ring holds no half-filled sample whose
        // zeros would look like fallen counters.
        if (!read.ok()) continue;
        // These totals come from the live handle after the committed read has ended, so they can
        // include a statement that finished after the counters above were read.
        kivdb::StatementHistory& history = engine->activity().statements;
        sample.runs = history.total_runs();
        sample.elapsed_us = history.total_elapsed_us();
        // Stamped after the totals are read, so that the gap between two stamps matches the gap
        // between the readings that recent_figures divides by.
        sample.ms = since(started);
        // Whole seconds, rounded down. Since a pass takes a second plus its own work, t can jump
        // without a skipped sample: readings at 1999 and 3001 ms give t 1 and then 3.
        sample.t = sample.ms / 1000;
        ring->push(sample);
    }
}

// The members are numbers, so the text needs no escaping. elapsed_us is not listed; it serves
// recent_figures only. No samples give {"points":[]}.
std::string stats_history_json(const std::vector<StatsSample>& samples) {
    std::string out = R"({"points":[)";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const StatsSample& p = samples[k];
        if (k > 0) out += ',';
        out += R"({"t":)" + std::to_string(p.t) + R"(,"q":)" + std::to_string(p.q) + R"(,"i":)" +
               std::to_string(p.i) + R"(,"s":)" + std::to_string(p.s) + R"(,"u":)" +
               std::to_string(p.u) + R"(,"d":)" + std::to_string(p.d) + R"(,"tc":)" +
               std::to_string(p.tc) + R"(,"ms":)" + std::to_string(p.ms) + R"(,"runs":)" +
               std::to_string(p.runs) + "}";
    }
    return out + "]}";
}

// Walks back from the newest sample while the next older one still lies within the window, the
// limit included. With samples at 1000, 2000, 3000 and 4000 ms and a window of 2000, the start is
// the one at 2000.
RecentFigures recent_figures(const std::vector<StatsSample>& samples, std::uint64_t window_ms) {
    // Must come before back() and size() - 2, which need at least one and two samples.
    if (samples.size() < 2) return {};
    const StatsSample& last = samples.back();
    // Starts at the last but one, so there is an interval to measure even when that sample is
    // already older than the window.
    std::size_t first = samples.size() - 2;
    while (first > 0 && last.ms - samples[first - 1].ms <= window_ms) --first;
    const StatsSample& start = samples[first];
    // A restore can set the counters back: a fall is no negative rate.
    if (last.ms <= start.ms || last.runs < start.runs || last.elapsed_us < start.elapsed_us) {
        return {};
    }
    const auto runs = static_cast<double>(last.runs - start.runs);
    RecentFigures figures;
    // 30 runs over 2000 ms give 30 * 1000 / 2000 = 15 a second.
    figures.statements_per_second = runs * 1000.0 / static_cast<double>(last.ms - start.ms);
    // Without runs the average stays 0.0 rather than becoming a division by zero. With 30 runs
    // that took 60000 microseconds it is 60000 / 1000 / 30 = 2 ms.
    if (runs > 0) {
        figures.average_latency_ms =
            static_cast<double>(last.elapsed_us - start.elapsed_us) / 1000.0 / runs;
    }
    return figures;
}

// Takes nothing from the request. Before the first sample the reply is still a 200, with an empty
// list of points.
std::string studio_stats_history(const StudioRequest&, StudioContext& context) {
    return json_reply(200, stats_history_json(context.stats->snapshot()));
}

}  // namespace qorkiv
