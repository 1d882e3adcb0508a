// The window executor: computes the values of window calls over the rows a SELECT keeps
// (after WHERE, grouping and HAVING) and adds them to those rows as placeholder columns.
//
// Each call partitions the rows by its PARTITION BY values, sorts each partition once by its
// ORDER BY keys (peers keep input order) and walks it once: ranks from peer runs, aggregates
// over sliding frames (sums added and taken back, MIN / MAX through a monotonic deque).
#pragma once

#include <cstddef>
#include <vector>

#include "core/result.h"
#include "query/relation.h"
#include "query/window_parse.h"

namespace kivdb {

class Engine;

// A relation whose rows read each row of `rel` at `positions` in place (valid while `rel` and
// `positions` are), in that order, followed by one column per call named
// `window_placeholder(k)`. Fails
// when an expression of a call does not compile or evaluate, or on a bad argument (NTILE(0),
// NTH_VALUE(x, 0), SUM of text).
Result<Relation> compute_windows(Engine& engine, const std::vector<WindowCall>& calls,
                                 const Relation& rel, const std::vector<std::size_t>& positions);

}  // namespace kivdb
