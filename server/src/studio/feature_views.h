// The console's feature views: each GET route of the feature screens reads one dictionary or
// dynamic view with "SELECT * FROM" and answers its columns and rows in one fixed shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The statement a view route runs; "SELECT 'unknown' AS endpoint" for any other target.
std::string_view feature_view_statement(std::string_view target);
// Every view route's target, for the route table's test.
std::vector<std::string_view> feature_view_targets();

// {"ok":true,"endpoint":...,"columns":[...],"rows":[[...]],"total":N}; a failed statement
// gives empty lists and 0.
std::string feature_view_json(std::string_view target, const kivdb::QueryResult& result);

// GET to any view route's target.
std::string studio_feature_view(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
