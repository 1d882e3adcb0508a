// The console's feature commands: each POST route of the feature screens (pluggable databases,
// replication, data pump, resource manager, queues, scheduler, in-memory store, REST enabling,
// editions, packages, spatial data, graphs, cluster nodes) turns a few body fields into exactly
// one statement. Every field passes a sanitiser first, so no request value changes what the
// statement does.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// Whether a POST target is one of the feature commands.
bool is_feature_command(std::string_view target);
// Every feature command's target, for the route table's test.
std::vector<std::string_view> feature_command_targets();

// The statement of a route and body, or the first field's validation error. A target that is
// no feature command gives "SELECT 'unknown action' AS status".
kivdb::Result<std::string> translate_feature_command(std::string_view target,
                                                     std::string_view body);

// POST to any feature command's target.
std::string studio_feature_command(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
