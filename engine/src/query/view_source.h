// Views in a FROM list: a source that names no table but a view reads the rows of the view's
// query, run as a statement of its own, as a derived table would.
#pragma once

#include <optional>

#include "core/result.h"
#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

// Nothing when `source` names no view. Otherwise the view's rows under the source's alias, or
// the error "View '{}': {}" (its query failed), "View '{}' produced no columns", or
// "View '{}' refers to itself" when the view is met again while its own query runs.
std::optional<Result<Relation>> load_view_source(Engine& engine, const JoinSource& source);

}  // namespace kivdb
