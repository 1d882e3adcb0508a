// The console's scheduler screen: the engine's scheduled jobs and their run history, and the
// routes that create, run and drop jobs. Names are written quoted as SQL names (a job's name as
// listed reads back whole) and intervals checked before they are written into a statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// Unicode letters and digits, blanks and "*/,-_"; the empty text passes.
bool is_valid_job_interval(std::string_view interval);

// The rows of kivdb_scheduled_jobs and kivdb_job_history as the console lists them, read by
// column name: {"name","action","interval","enabled"} and {"job","status","ts","msg"}.
std::string scheduler_jobs_json(const kivdb::QueryResult& jobs);
std::string scheduler_history_json(const kivdb::QueryResult& history);

// GET "/api/scheduler/jobs", "/api/scheduler/history".
std::string studio_scheduler_jobs(const StudioRequest& request, StudioContext& context);
std::string studio_scheduler_history(const StudioRequest& request, StudioContext& context);
// POST "/api/scheduler/jobs", "/api/scheduler/jobs/run", "/api/scheduler/jobs/drop".
std::string studio_scheduler_create(const StudioRequest& request, StudioContext& context);
std::string studio_scheduler_run(const StudioRequest& request, StudioContext& context);
std::string studio_scheduler_drop(const StudioRequest& request, StudioContext& context);
// DELETE "/api/scheduler/jobs/{name}".
std::string studio_scheduler_delete(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
