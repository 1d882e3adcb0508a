// Grouping: GROUP BY keys, one row per group carrying its aggregates, and the texts of the
// select list, HAVING and ORDER BY rewritten to read those aggregates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "query/relation.h"
#include "query/select_parse.h"

namespace kivdb {

class Engine;
class JoinedRelation;

// Whether the statement groups: GROUP BY, or an aggregate in the select list or HAVING.
bool is_grouped_query(const SelectStatement& stmt);

// The groups as a relation: each row is the first row of its group (all NULL for the one
// group of an empty input without GROUP BY) followed by the group's aggregate values, under
// placeholder columns that the rewritten texts name.
struct GroupedRelation {
    Relation rel;
    std::vector<SelectItem> items;
    std::string having;
    std::vector<OrderItem> order_by;
};

Result<GroupedRelation> group_rows(Engine& engine, const SelectStatement& stmt,
                                   const Relation& rel, const std::vector<std::size_t>& positions);

// The groups of the rows a pending join makes that pass the statement's WHERE, each joined
// row taken into its group as it is made (none is kept); the same relation group_rows gives
// over those rows. Nothing when a call cannot be fed row by row, or on any failure: the caller
// then materialises the join and groups its rows, which reports the failure as it always has.
std::optional<GroupedRelation> group_joined_rows(Engine& engine, const SelectStatement& stmt,
                                                 JoinedRelation& joined);

}  // namespace kivdb
