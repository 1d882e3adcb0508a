// What depends on a relation or column: the views and materialized views whose queries read it,
// found from their query texts (query/query_reads.h) with each name bound to the relation it
// names, so the dependencies need no state of their own and hold after a checkpoint and in
// replay as they held when the views were made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "query/query_reads.h"

namespace kivdb {

class Engine;

// A view or materialized view that a drop would take with it, and the line that says why, as
// PostgreSQL words it ("view w depends on materialized view v").
struct DependentView {
    std::string name;  // the view catalog's key
    bool materialized = false;
    std::string line;
};

// The column names of each relation the engine holds, as query_reads asks for them: a table's
// columns, a view's output names read from its query. Each answer is kept by the returned
// lookup, which must not outlive a change of the catalog.
RelationColumns relation_columns(const Engine& engine);

// What the view or materialized view `name` (a view catalog key) reads; `columns` (from
// relation_columns) may be shared by the questions of one statement.
QueryReads view_reads(const Engine& engine, const std::string& name,
                      const RelationColumns& columns);
QueryReads view_reads(const Engine& engine, const std::string& name);

// The query text of the view or materialized view `name`: a materialized view's own query, not
// the one that reads its rows.
const std::string& defining_query(const Engine& engine, const std::string& name);

// "materialized view" or "view", as PostgreSQL names the kind of `name`.
std::string view_kind(const Engine& engine, const std::string& name);

// The views that read the relation `name` (a table or view, as stored), then those reading
// them, depth first in the order the views were defined; each once. `kind` names the relation
// in the lines ("table", "view", "materialized view").
std::vector<DependentView> views_depending_on(const Engine& engine, std::string_view name,
                                              std::string_view kind);

// The views that read column `column` of table `table`, then those reading them.
std::vector<DependentView> views_depending_on_column(const Engine& engine, std::string_view table,
                                                     std::string_view column);

// The refusal to drop `object` ("table t", "column b of table t") that `dependents` read:
// 2BP01, its DETAIL listing them, its HINT naming CASCADE.
QueryResult dependents_refusal(std::string_view object,
                               const std::vector<DependentView>& dependents);

// The refusal to change the type of column `column` of table `table` that a view reads (0A000
// naming the first view that reads it), or nothing when no view reads it.
std::optional<QueryResult> column_type_refusal(const Engine& engine, std::string_view table,
                                               std::string_view column);

// Drops the views (DROP ... CASCADE), with their descriptions; a materialized view with its rows.
void drop_dependent_views(Engine& engine, const std::vector<DependentView>& dependents);

// Drops the materialized view `name` (a catalog key) and its rows, which the undo log keeps.
void drop_materialized(Engine& engine, const std::string& name);

}  // namespace kivdb
