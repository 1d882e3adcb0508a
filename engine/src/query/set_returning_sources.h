// Set-returning functions in a select list read as sources in FROM, as PostgreSQL 10 and later
// run them: the calls of one select list side by side, as many rows as the longest gives, the
// shorter padded with NULLs (ROWS FROM), each row beside the row of the sources it was
// computed from. ORDER BY, DISTINCT and LIMIT then see the spread rows.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "query/select_parse.h"

namespace kivdb {

// Moves the statement's set-returning items into its FROM list, each item reading the
// function's column under the item's name. Left in place: items that
// query/set_returning_items.h spreads over the rows read (unnest and generate_subscripts
// beside no clause that must see the spread rows), and, in a grouped query (an aggregate
// item without GROUP BY groups too), items that are no group key (their values would be
// spread after grouping).
void move_set_returning_items(SelectStatement& stmt);

// Whether `name` (lower case) is a set-returning function a select item may call that FROM
// reads as a source.
bool is_item_set_function(std::string_view name);

// Whether a GROUP BY key is the item at `at`: its ordinal, its alias or its expression.
bool groups_by_item(const SelectStatement& stmt, std::size_t at);

// PostgreSQL's refusal of a set-returning call where it cannot spread rows: in WHERE, inside
// CASE or COALESCE, or in an aggregate's arguments; nothing when every call is in its place.
std::optional<QueryResult> misplaced_set_call(const SelectStatement& stmt);

}  // namespace kivdb
