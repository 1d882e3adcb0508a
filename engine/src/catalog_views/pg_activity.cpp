// pg_stat_activity: one row per connected session of every door, from the instance's shared
// session record.
#include <string>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/date_codec.h"
#include "core/session_state.h"
#include "state/engine.h"
#include "state/instance_activity.h"

namespace kivdb {

using namespace catalog;

namespace {

// Turns a snapshot of the engine's session record into the pg_stat_activity relation, one row per
// entry. Connection times pass through unix_time_text, which moves them from the Unix epoch to an
// epoch of 2000-01-01 00:00:00 UTC, the instant this constant gives in Unix seconds. Cells are
// matched to columns by position alone, so the values pushed in the loop and the column list given
// to relation() must change together.
constexpr std::int64_t kUnixSecondsAt2000 = 946684800;

std::string unix_time_text(std::uint64_t seconds) {
    // The cast to signed comes before the subtraction, so a time before 2000 gives a negative
    // offset instead of wrapping round: 0 becomes -946684800.
    const std::int64_t since_2000 = static_cast<std::int64_t>(seconds) - kUnixSecondsAt2000;
    // The formatter takes microseconds: 946684860 is 60 seconds into 2000 and is passed as
    // 60,000,000.
    return format_timestamptz(since_2000 * 1'000'000);
}

}  // namespace

QueryResult pg_stat_activity_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const auto& [id, info] : engine.activity->sessions.snapshot()) {
        const std::string started = unix_time_text(info.connected_at);
        // An empty database or user name reads NULL, while an empty program name stays an empty
        // string. The session's key in the snapshot serves as its pid.
        rows.push_back({null_cell(),
                        info.database.empty() ? null_cell() : info.database,
                        num(static_cast<std::int64_t>(id)),
                        null_cell(),
                        null_cell(),
                        info.user.empty() ? null_cell() : info.user,
                        info.program,
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        started,
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        std::string(session_state(info)),
                        null_cell(),
                        null_cell(),
                        null_cell(),
                        info.current_query,
                        "client backend"});
    }
    return relation({oid_col("datid"),
                     name_col("datname"),
                     int4_col("pid"),
                     int4_col("leader_pid"),
                     oid_col("usesysid"),
                     name_col("usename"),
                     text_col("application_name"),
                     {"client_addr", 869, ValueType::Text},
                     text_col("client_hostname"),
                     int4_col("client_port"),
                     {"backend_start", 1184, ValueType::Text},
                     {"xact_start", 1184, ValueType::Text},
                     {"query_start", 1184, ValueType::Text},
                     {"state_change", 1184, ValueType::Text},
                     text_col("wait_event_type"),
                     text_col("wait_event"),
                     text_col("state"),
                     {"backend_xid", 28, ValueType::Text},
                     {"backend_xmin", 28, ValueType::Text},
                     int8_col("query_id"),
                     text_col("query"),
                     text_col("backend_type")},
                    std::move(rows));
}

}  // namespace kivdb
