// The single-row fast paths tried before normalisation.
//
// A fast path answers only where its answer (rows, tag, checks, log record, undo) is the one
// the ordinary road would give; everything else is declined and takes the ordinary road. None
// is taken while a transaction is open. The shapes are in lib/fast_path_shapes.h.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "state/engine_handle.h"
#include "statement/fast_path_shapes.h"

namespace kivdb {

class Engine;

// The answer of a fast path for the raw statement text, or nothing when no fast path takes
// it and the statement goes on to normalisation unchanged. The writes (a literal-row INSERT,
// an increment UPDATE) pass the write-ahead stage and the common exit like any write.
std::optional<QueryResult> try_fast_path(Engine& engine, std::string_view raw);

// The point read alone (`SELECT column FROM table WHERE key = integer`), for doors that answer
// it before routing a statement: the shape, tested without the engine (views into raw), then
// the answer under the lock, or nothing when declined.
std::optional<PointSelectShape> point_select_shape(std::string_view raw);
std::optional<QueryResult> fast_point_select(Engine& engine, const PointSelectShape& shape);
// The same under the shared engine lock: changes nothing and declines a little more often (see
// shared_point_select), leaving those reads to the exclusive road.
std::optional<QueryResult> shared_fast_point_select(const EngineHandle::ReadGuard& guard,
                                                    const PointSelectShape& shape);

}  // namespace kivdb
