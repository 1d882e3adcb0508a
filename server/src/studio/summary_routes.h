// The console's one-object summaries of the server: statement counters of the current
// database (GET "/api/stats") and a few counts and fixed facts about the build
// (GET "/api/settings"). Both read the engine under its lock.
#pragma once

#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

std::string studio_stats_summary(const StudioRequest& request, StudioContext& context);
std::string studio_settings_summary(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
