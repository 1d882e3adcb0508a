// Views follow a rename of what they read, as PostgreSQL's views (bound to the objects, not to
// their names) do: the query texts that name a renamed table or column are rewritten to name it
// anew, keeping each view's own column names. Replay runs the same rename over the same texts,
// so it rewrites them alike.
#pragma once

#include <string_view>

#include "core/result.h"

namespace kivdb {

class Engine;

// Rewrites the views and materialized views that read table `table` (as stored) to read it as
// `new_name`. Fails (changing nothing) when a view names it where it cannot be rewritten.
Status views_follow_table_rename(Engine& engine, std::string_view table, std::string_view new_name);

// Rewrites the views that read column `column` of table `table` to read it as `new_name`; a
// column a view shows under the old name, alone or through a star, keeps that name there.
Status views_follow_column_rename(Engine& engine, std::string_view table, std::string_view column,
                                  std::string_view new_name);

}  // namespace kivdb
