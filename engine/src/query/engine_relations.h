// The engine's own relations (restore points, session history, tablespaces, ...): read-only
// row sources over the engine's bookkeeping, which a SELECT filters, projects and orders as it
// would a table.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The columns and rows of the engine relation `name` (any case), or nothing when no engine
// relation has that name.
std::optional<QueryResult> engine_relation_rows(const Engine& engine, std::string_view name);

// Whether an engine relation has the name (any case).
bool is_engine_relation(std::string_view name);

// Records a session-history sample for a SELECT: its first 80 bytes, secrets masked; the
// history keeps the latest 1,000.
void record_ash_sample(Engine& engine, std::string_view sql);

}  // namespace kivdb
