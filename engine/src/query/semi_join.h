// EXISTS and NOT EXISTS subqueries tied to the outer row by one equality, run once as a semi-
// or anti-join rather than once per outer row.
//
// `EXISTS (SELECT 1 FROM f WHERE inner = outer.k AND rest)`, where nothing but `outer.k` names
// the outer row, holds exactly for the outer rows whose k is among the values `inner` takes on
// the rows of f passing `rest`; so those values are gathered once (an uncorrelated IN list) and
// each outer row is looked up in them, as PostgreSQL plans a hashed semi-join. NULLs follow
// EXISTS: a NULL k matches nothing, and NOT EXISTS then holds.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

class Engine;
struct Relation;

// The text with each such [NOT] EXISTS subquery (as query/exists_probe.h writes it: `SELECT 1
// FROM ... WHERE ... LIMIT 1`) replaced by its membership test against the gathered values:
// `(k IS NOT NULL AND k IN (SELECT DISTINCT inner ...))`, `(k IS NULL OR k NOT IN (...))`, the
// tests for NULL left out for a stored table's NOT NULL column. A
// subquery is left as it is when anything else in it names `outer`, when it calls something
// volatile, or when the two sides of the equality are not columns of types that compare alike
// as an IN list compares them.
std::string exists_as_semi_joins(Engine& engine, std::string_view text, const Relation& outer);

}  // namespace kivdb
