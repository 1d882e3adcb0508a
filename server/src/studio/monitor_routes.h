// The console's QOR-EYE monitoring routes: host and database figures, threshold alerts, the live
// client connections and the recent slow statements. Every call samples afresh.
#pragma once

#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// GET "/api/qoreye/metrics".
std::string monitor_metrics(const StudioRequest& request, StudioContext& context);
// GET "/api/qoreye/alerts".
std::string monitor_alerts(const StudioRequest& request, StudioContext& context);
// GET "/api/qoreye/connections".
std::string monitor_connections(const StudioRequest& request, StudioContext& context);
// GET "/api/qoreye/slow-queries".
std::string monitor_slow_queries(const StudioRequest& request, StudioContext& context);

// The alerts body for a CPU and a disk percentage: CPU above 90 is critical, disk above 85 a
// warning.
std::string alerts_json(double cpu_percent, double disk_percent);

}  // namespace qorkiv
