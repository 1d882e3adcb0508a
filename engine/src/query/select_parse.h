// Cutting a SELECT statement into its clauses: the select list, FROM text, WHERE, GROUP BY,
// HAVING, ORDER BY, LIMIT and OFFSET.
//
// Clause keywords are found only at the statement's own level: never inside parentheses
// (subqueries, calls), string literals or comments. Each clause keeps its text as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

struct SelectItem {
    std::string expression;  // as written, trimmed
    std::string alias;       // empty when none
};

// One ORDER BY key as written: an expression, an ordinal or an output name.
struct OrderItem {
    std::string expression;
    bool descending = false;
    // Unset: PostgreSQL's default (NULLs sort as larger than every value).
    std::optional<bool> nulls_first;
};

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

struct SelectStatement {
    bool distinct = false;
    std::string distinct_on;  // text inside DISTINCT ON ( ... ), empty when none
    std::vector<SelectItem> items;
    std::string from;  // FROM text up to the next clause; empty when there is no FROM
    std::string where;
    std::vector<std::string> group_by;
    std::string having;
    std::string window;  // the WINDOW clause's definitions, as written
    std::vector<OrderItem> order_by;
    std::uint64_t limit = kNoLimit;
    std::uint64_t offset = 0;
    // A LIMIT or OFFSET count written as an expression ('2', NULL, 1 + 1, (SELECT 2)), as
    // written: query/row_window_values.h reads it into `limit` or `offset` before the statement
    // runs. Empty when the count is a plain number (or there is none).
    std::string limit_expression;
    std::string offset_expression;
    std::string row_lock;  // the strength a FOR UPDATE / FOR SHARE clause names; empty: none
};

// Whether the statement keeps only some of its rows: a LIMIT or OFFSET, as a number or still
// an expression.
bool windows_rows(const SelectStatement& stmt);

// Positions of `keyword` (upper case, words separated by one blank) in `text` at bracket depth
// 0, outside CASE ... END, literals and comments, on word boundaries; any white space between
// words.
std::vector<std::size_t> find_top_level_keyword(std::string_view text, std::string_view keyword);

// Cuts the statement (beginning with SELECT). Fails on an empty LIMIT / OFFSET, a malformed
// FETCH count or an empty select list.
Result<SelectStatement> parse_select(std::string_view text);

// Splits a select list into items, each cut at its top-level AS (or a trailing bare alias).
// Fails on words after an item's alias.
Result<std::vector<SelectItem>> parse_select_list(std::string_view list);

// Splits an ORDER BY clause into keys with ASC / DESC and NULLS FIRST / LAST.
std::vector<OrderItem> parse_order_by(std::string_view clause);

// Splits a condition at its top-level AND into conjuncts (BETWEEN ... AND kept whole).
std::vector<std::string> split_conjuncts(std::string_view condition);

// split_conjuncts with the parentheses around a whole conjunct taken off and the conjuncts
// inside them split in turn, so "(a = b) AND (c = d OR e)" gives "a = b" and "c = d OR e": a
// condition written back from its conjuncts, each in parentheses, splits as it did before.
std::vector<std::string> split_bare_conjuncts(std::string_view condition);

}  // namespace kivdb
