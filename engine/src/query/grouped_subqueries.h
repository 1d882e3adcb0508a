// Scalar subqueries that aggregate over the rows tied to the outer row by one equality, answered
// from one grouped run rather than once per outer row.
//
// `(SELECT sum(x) FROM f WHERE inner = outer.k AND rest)` is, for an outer row, the aggregate of
// the group whose `inner` equals its k among the rows of f passing `rest`, or the aggregate over
// no rows when no such group exists (a NULL k included). So `SELECT inner, sum(x) ... GROUP BY
// inner` runs once, and each outer row looks its k up among the groups, as PostgreSQL's planner
// may join a grouped subquery instead of running it per row.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

class Engine;
struct Relation;

// The text with each such scalar subquery (one item that aggregates, no GROUP BY, HAVING,
// ORDER BY, LIMIT, DISTINCT, window, set operation or volatile call; query/correlation.h for the
// tie) replaced by a lookup of the outer column among the groups' answers (a simple CASE whose
// ELSE is the answer over no rows). A subquery stays as it is when its grouped run fails (its
// per-row runs report what they meet) or makes more groups than a lookup serves well.
std::string scalar_aggregates_as_lookups(Engine& engine, std::string_view text,
                                         const Relation& outer);

}  // namespace kivdb
