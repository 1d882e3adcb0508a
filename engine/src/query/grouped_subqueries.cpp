// Correlated scalar aggregates answered from one grouped run of their subquery.
#include "query/grouped_subqueries.h"

#include <array>
#include <optional>
#include <utility>

#include "core/keywords.h"
#include "core/query_result.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/aggregates.h"
#include "query/correlation.h"
#include "query/relation.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Past this many groups a lookup, which reads the groups in turn, costs more than it saves.
constexpr std::size_t kMaxGroups = 10'000;

// The words before a parenthesised subquery that make it something other than a scalar value.
constexpr std::array<std::string_view, 6> kNotScalar = {"EXISTS", "IN",  "ANY",
                                                        "SOME",   "ALL", "ARRAY"};

bool stands_for_value(std::string_view upper, std::size_t open) {
    const std::string_view before = trim_end(upper.substr(0, open));
    std::size_t n = before.size();
    while (n > 0 && is_word_byte(before[n - 1])) --n;
    const std::string_view word = before.substr(n);
    for (const std::string_view refused : kNotScalar) {
        if (word == refused) return false;
    }
    return true;
}

// The subquery's statement when it has the shape of a correlated scalar aggregate.
std::optional<SelectStatement> aggregate_shape(Engine& engine, std::string_view subquery) {
    for (const std::string_view clause : {"UNION", "INTERSECT", "EXCEPT", "WINDOW"}) {
        if (!find_top_level_keyword(subquery, clause).empty()) return std::nullopt;
    }
    auto stmt = parse_select(subquery);
    if (!stmt || stmt->items.size() != 1 || stmt->distinct || !stmt->distinct_on.empty() ||
        !stmt->group_by.empty() || !stmt->having.empty() || !stmt->order_by.empty() ||
        windows_rows(*stmt)) {
        return std::nullopt;
    }
    const std::string& item = stmt->items[0].expression;
    if (!contains_aggregate(item) || has_subquery(item) || find_over_clause(item) ||
        calls_volatile(engine, subquery)) {
        return std::nullopt;
    }
    return std::move(*stmt);
}

// The value of a result cell written back as a literal.
std::string cell_value(const QueryResult& r, std::size_t row, std::size_t column) {
    return value_literal(value_from_cell(r.rows[row][column], r.columns[column].value_type));
}

// The lookup standing for the subquery, when it has the shape of one.
std::optional<std::string> lookup(Engine& engine, std::string_view subquery,
                                  const Relation& outer) {
    const auto stmt = aggregate_shape(engine, subquery);
    if (!stmt) return std::nullopt;
    const std::string& item = stmt->items[0].expression;
    const auto correlation = single_equality_correlation(engine, *stmt, item, outer);
    if (!correlation) return std::nullopt;
    const QueryResult groups = run_nested_statement(
        engine, "SELECT " + correlation->inner + ", " + item + " FROM " + correlation->from +
                    " WHERE " + keyed_condition(*correlation) + " GROUP BY " + correlation->inner);
    if (!groups.ok || groups.columns.size() != 2 || groups.rows.size() > kMaxGroups) {
        return std::nullopt;
    }
    const QueryResult none = run_nested_statement(
        engine, "SELECT " + item + " FROM " + correlation->from + " WHERE FALSE");
    if (!none.ok || none.rows.size() != 1 || none.columns.size() != 1) return std::nullopt;
    const std::string otherwise = cell_value(none, 0, 0);
    if (groups.rows.empty()) return "(" + otherwise + ")";
    std::string out = "(CASE " + correlation->outer;
    for (std::size_t r = 0; r < groups.rows.size(); ++r) {
        out += " WHEN " + cell_value(groups, r, 0) + " THEN " + cell_value(groups, r, 1);
    }
    return out + " ELSE " + otherwise + " END)";
}

}  // namespace

std::string scalar_aggregates_as_lookups(Engine& engine, std::string_view text,
                                         const Relation& outer) {
    const auto ranges = subquery_ranges(text);
    if (ranges.empty()) return std::string(text);
    const std::string upper = recognition_copy(text);
    std::string out;
    std::size_t copied = 0;
    for (const auto& [open, close] : ranges) {
        if (!stands_for_value(upper, open)) continue;
        const auto found = lookup(engine, text.substr(open + 1, close - open - 1), outer);
        if (!found) continue;
        out.append(text.substr(copied, open - copied));
        out += *found;
        copied = close + 1;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
