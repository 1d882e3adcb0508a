// The console's saved reports: a name, a query and a layout per row of "__kivdb_reports", an
// ordinary table of the current database (logged, checkpointed and backed up like any other).
#pragma once

#include <string>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// {"reports":[{"name":...,"query_sql":...,"layout":...},...]} from the listing's rows; a failed
// listing (no report saved yet) gives no entries.
std::string reports_json(const kivdb::QueryResult& result);

// GET "/api/reports" and POST "/api/reports".
std::string studio_list_reports(const StudioRequest& request, StudioContext& context);
std::string studio_save_report(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
