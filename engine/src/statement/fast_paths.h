// The single-row fast paths tried before normalisation.
//
// A fast path answers only where its answer (rows, tag, checks, log record, undo) is the one
// the ordinary road would give; everything else is declined and takes the ordinary road. Inside
// a transaction they take part in it as the ordinary road's statements do: their records wait
// for COMMIT and their rows go back on ROLLBACK. The shapes are in statement/fast_path_shapes.h.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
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
// The same on a read view (dml/read_view.h), beside other readers: changes nothing and
// declines a little more often (see shared_point_select), leaving those reads to the road.
std::optional<QueryResult> view_point_select(Engine& view, const PointSelectShape& shape);

}  // namespace kivdb
