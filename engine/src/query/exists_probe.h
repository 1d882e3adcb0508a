// EXISTS asks only whether a row comes: its subquery is run as a probe for its first row.
//
// As PostgreSQL plans it, the select list of an EXISTS subquery is never computed, so its
// columns neither cost anything nor tie the subquery to the outer row; its ORDER BY cannot
// change whether a row comes, and no row past the first is needed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivdb {

class Engine;
struct Relation;

// The subquery (the text inside EXISTS's parentheses) as `SELECT 1 FROM ... [WHERE ...]
// LIMIT 1 [OFFSET n]` (LIMIT 0 kept), its WHERE with decided AND / OR lists folded. Nothing when
// its list or clauses may decide whether a row comes or may change something: an aggregate, a
// window, a set-returning, volatile or unknown call in the list, GROUP BY, HAVING, a set operation,
// FOR UPDATE, DISTINCT with an OFFSET, no FROM, or a clause this probe does not rebuild; nothing
// too when the list names a column neither the subquery's sources, nor `outer` (the relation
// the subquery is correlated with, may be null), nor the sources of the `enclosing` subqueries
// it is nested in are known to have, so that its run reports it.
std::optional<std::string> exists_probe(Engine& engine, std::string_view subquery,
                                        const Relation* outer,
                                        std::span<const std::string_view> enclosing = {});

// The text with every EXISTS subquery in it, at any depth, written as its probe.
std::string probe_exists_subqueries(Engine& engine, std::string_view text, const Relation* outer);

}  // namespace kivdb
