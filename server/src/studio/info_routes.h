// The console's server information routes: health, counters, ports, version, recent
// statements and the fixed answers its page shows as they are. None takes a body and none
// answers with an error status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

std::string studio_health(const StudioRequest& request, StudioContext& context);
std::string studio_status(const StudioRequest& request, StudioContext& context);
std::string studio_version(const StudioRequest& request, StudioContext& context);
std::string studio_ports(const StudioRequest& request, StudioContext& context);
std::string studio_system_info(const StudioRequest& request, StudioContext& context);
std::string studio_performance(const StudioRequest& request, StudioContext& context);
// The statement history (V$SQL) as [{"sql_id","sql","executions","duration_ms",
// "rows_processed"}]: the 10 statements of most time, and up to 100 whose runs average more
// than 100 ms, most time first.
std::string studio_top_queries(const StudioRequest& request, StudioContext& context);
std::string studio_slow_queries(const StudioRequest& request, StudioContext& context);

// The fixed answers, each a route whose body never changes.
std::string studio_cluster(const StudioRequest& request, StudioContext& context);
std::string studio_schemas(const StudioRequest& request, StudioContext& context);
std::string studio_consumer_groups(const StudioRequest& request, StudioContext& context);
std::string studio_resource_policies(const StudioRequest& request, StudioContext& context);
std::string studio_emit_platforms(const StudioRequest& request, StudioContext& context);
std::string studio_migrate_formats(const StudioRequest& request, StudioContext& context);

// One history record as {"sql":..,"duration_ms":..,"peer":..,"<time_key>":..}, the statement
// and peer JSON-escaped.
std::string query_record_json(const QueryRecord& record, std::string_view time_key);

}  // namespace qorkiv
