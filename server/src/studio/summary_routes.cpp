// The console's settings and statistics summaries.
#include "studio/summary_routes.h"

#include "state/engine.h"
#include "studio/route_helpers.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

constexpr std::string_view kLockFailed = R"({"error":"Database lock failed"})";

std::string member(std::string_view name, std::uint64_t value) {
    return ",\"" + std::string(name) + "\":" + std::to_string(value);
}

}  // namespace

std::string studio_stats_summary(const StudioRequest&, StudioContext& context) {
    auto guard = context.engine->lock_database();
    if (!guard) return json_reply(500, kLockFailed);
    guard->keep_read_view();  // only reads
    const kivdb::TableStore& store = guard->engine().store();
    return json_reply(200,
                      R"({"version":"VELTRA 1.4.0")" +
                          member("uptime_secs", studio_uptime_seconds(context)) +
                          member("table_count", console_table_count(guard->engine())) +
                          member("total_queries", store.statement_count) +
                          member("total_inserts", store.insert_count) +
                          member("total_selects", guard->engine().activity->queries.selects()) +
                          member("total_updates", store.update_count) +
                          member("total_deletes", store.delete_count) + "}");
}

std::string studio_settings_summary(const StudioRequest&, StudioContext& context) {
    auto guard = context.engine->lock_database();
    if (!guard) return json_reply(500, kLockFailed);
    guard->keep_read_view();  // only reads
    const kivdb::Engine& engine = guard->engine();
    const kivdb::TableStore& store = engine.store();
    return json_reply(200, R"({"version":"VELTRA 1.4.0")" +
                               member("uptime_secs", studio_uptime_seconds(context)) +
                               member("table_count", console_table_count(engine)) +
                               member("total_queries", store.statement_count) +
                               member("procedure_count", engine.plsql.routines.size()) +
                               R"(,"kernel_lines":29589,"total_code_lines":55715,)"
                               R"("pg_wire_port":15432,"studio_port":8081})");
}

}  // namespace qorkiv
