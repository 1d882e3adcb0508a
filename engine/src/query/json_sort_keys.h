// json (unlike jsonb) has neither an ordering nor an equality: a query that would sort, group or
// deduplicate by a json value is refused before any row is read.
#pragma once

#include <optional>
#include <string>

#include "query/relation.h"
#include "query/select_parse.h"

namespace kivdb {

// "could not identify an ordering operator for type json" for a json ORDER BY key, "could not
// identify an equality operator for type json" for a json GROUP BY key or DISTINCT item, in the
// order the clauses are read (ORDER BY, GROUP BY, DISTINCT); nullopt when every key compares.
std::optional<std::string> json_sort_key_refusal(const SelectStatement& stmt, const Relation& rel);

}  // namespace kivdb
