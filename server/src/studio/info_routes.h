// The console's server information routes: health, counters, ports, version, recent
// statements and the fixed answers its page shows as they are. None takes a body and none
// answers with an error status.
#pragma once

#include <cstdint>
#include <string>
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
std::string studio_top_queries(const StudioRequest& request, StudioContext& context);
std::string studio_slow_queries(const StudioRequest& request, StudioContext& context);

// The fixed answers, each a route whose body never changes.
std::string studio_cluster(const StudioRequest& request, StudioContext& context);
std::string studio_schemas(const StudioRequest& request, StudioContext& context);
std::string studio_consumer_groups(const StudioRequest& request, StudioContext& context);
std::string studio_resource_policies(const StudioRequest& request, StudioContext& context);
std::string studio_emit_platforms(const StudioRequest& request, StudioContext& context);
std::string studio_migrate_formats(const StudioRequest& request, StudioContext& context);

// History records as the statistics routes list them, in the given order, those shorter than
// `min_ms` left out. The peer and statement are JSON-escaped.
std::string query_records_json(const std::vector<QueryRecord>& records, std::uint64_t min_ms);

}  // namespace qorkiv
