// What depends on a relation or column: the views whose queries read it, found from the views'
// query texts (query/query_reads.h), so the dependencies need no state of their own and hold
// after a checkpoint and in replay as they held when the views were made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// A view that a drop would take with it, and the line that says why, as PostgreSQL words it
// ("view w depends on view v").
struct DependentView {
    std::string name;  // the view catalog's key
    std::string line;
};

// The views that read the relation `name` (a table or view, as stored), then those reading
// them, depth first in the order the views were defined; each once. `kind` names the relation
// in the lines ("table", "view").
std::vector<DependentView> views_depending_on(const Engine& engine, std::string_view name,
                                              std::string_view kind);

// The views that read column `column` of table `table`, then those reading them.
std::vector<DependentView> views_depending_on_column(const Engine& engine, std::string_view table,
                                                     std::string_view column);

// The refusal to drop `object` ("table t", "column b of table t") that `dependents` read:
// 2BP01, its DETAIL listing them, its HINT naming CASCADE.
QueryResult dependents_refusal(std::string_view object,
                               const std::vector<DependentView>& dependents);

// Drops the views (DROP ... CASCADE), with their descriptions.
void drop_dependent_views(Engine& engine, const std::vector<DependentView>& dependents);

}  // namespace kivdb
