// The view catalog: lookup, definition order, and the tests a view's query text must pass.
#include "schema/view_catalog.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/join_parse.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

// Shapes that read more than one row of one table per view row: such a view has no base table.
constexpr std::array<std::string_view, 7> kNotSimple = {
    "GROUP BY", "HAVING", "DISTINCT", " JOIN ", " UNION ", " INTERSECT ", " EXCEPT ",
};
constexpr std::array<std::string_view, 5> kAggregateCalls = {
    "COUNT(", "SUM(", "AVG(", "MIN(", "MAX(",
};
constexpr std::array<std::string_view, 4> kWritingWords = {"INSERT", "UPDATE", "DELETE", "MERGE"};

bool contains_any_of(std::string_view text, std::span<const std::string_view> fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](std::string_view f) { return contains(text, f); });
}

}  // namespace

std::string view_key(std::string_view written) {
    return to_lower_ascii(read_qualified_name(written).name);
}

const ViewDef* ViewCatalog::find(std::string_view name) const {
    // A name already read ("v.w" from a quoted name) is its own key; else the name as written.
    auto it = views.find(to_lower_ascii(name));
    if (it == views.end()) it = views.find(view_key(name));
    return it == views.end() ? nullptr : &it->second;
}

void ViewCatalog::define(const std::string& name, std::string query,
                         std::optional<std::string> base_table) {
    views[name] = ViewDef{std::move(query), std::move(base_table), next_definition++};
}

std::vector<std::string> ViewCatalog::names_in_definition_order() const {
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    ordered.reserve(views.size());
    for (const auto& [name, view] : views) ordered.emplace_back(view.defined_at, name);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> names;
    names.reserve(ordered.size());
    for (auto& entry : ordered) names.push_back(std::move(entry.second));
    return names;
}

std::string materialized_storage_table(std::string_view name) {
    return "_mv_" + to_lower_ascii(name);
}

std::string_view unwrap_view_query(std::string_view query) {
    query = trim(query);
    for (auto close = find_matching_paren(query); close && *close + 1 == query.size();
         close = find_matching_paren(query)) {
        query = trim(query.substr(1, *close - 1));
    }
    return query;
}

Status check_view_query(std::string_view query) {
    const std::string keys = recognition_copy(strip_trailing_semicolons(trim(query)));
    std::string_view head = keys;
    while (!head.empty() && (head.front() == '(' || whitespace_length_at(head, 0) > 0)) {
        head.remove_prefix(head.front() == '(' ? 1 : whitespace_length_at(head, 0));
    }
    const bool is_with = starts_with_words(head, "WITH");
    if (!is_with && !starts_with_words(head, "SELECT") && !starts_with_words(head, "VALUES")) {
        return Error{"a view's query must begin with SELECT, WITH, VALUES or ("};
    }
    // One statement only: a second one after ';' would run when the view is created.
    // (A ';' inside a quoted name is part of the name.)
    if (walk_outside_quotes(keys, 0, [&](std::size_t i) { return keys[i] == ';'; })) {
        return Error{"a view's query must be a single statement"};
    }
    if (is_with) {
        for (std::string_view word : kWritingWords) {
            if (find_word(keys, word)) {
                return Error{"views must not contain data-modifying statements in WITH"};
            }
        }
    }
    return ok_status();
}

std::optional<std::string> simple_view_base_table(std::string_view query) {
    const std::string keys = recognition_copy(query);
    if (contains_any_of(keys, kNotSimple) || find_over_clause(keys)) return std::nullopt;
    const auto from_at = find_select_from(keys);
    if (!from_at) return std::nullopt;
    if (contains_any_of(std::string_view(keys).substr(0, *from_at), kAggregateCalls)) {
        return std::nullopt;
    }
    // One source, no comma join and no derived table: the rows are the table's own rows.
    const auto select = parse_select(query);
    if (!select || select->from.empty()) return std::nullopt;
    const auto from = parse_from_list(select->from);
    if (!from || !from->joins.empty() || !from->first.subquery.empty()) return std::nullopt;
    return from->first.table;
}

}  // namespace kivdb
