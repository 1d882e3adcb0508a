// Subqueries tied to the outer row by one equality, and nothing else.
#include "query/correlation.h"

#include <utility>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/join_parse.h"
#include "query/relation.h"
#include "query/subqueries.h"
#include "state/engine.h"

namespace kivdb {

namespace {

bool is_integer_class(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt ||
           type == ValueType::SmallInt || type == ValueType::Serial;
}

// Whether an IN list of values of type `inner` is matched against a value of type `outer` as
// `inner = outer` would match them.
bool compare_alike(ValueType inner, ValueType outer) {
    const auto is_plain_text = [](ValueType t) {
        return t == ValueType::Text || t == ValueType::Varchar;
    };
    return inner == outer || (is_integer_class(inner) && is_integer_class(outer)) ||
           (is_plain_text(inner) && is_plain_text(outer));
}

// The type of the column `name` names among the stored tables of the FROM list: nothing when
// it is not one table's column alone, or a source is not a stored table.
std::optional<ValueType> inner_column_type(const Engine& engine, const FromList& from,
                                           std::string_view name) {
    const auto parts = read_name_reference(name);
    if (!parts || parts->empty() || parts->size() > 2) return std::nullopt;
    std::vector<const JoinSource*> sources{&from.first};
    for (const JoinItem& item : from.joins) sources.push_back(&item.source);
    std::optional<ValueType> found;
    for (const JoinSource* source : sources) {
        if (!source->subquery.empty() || source->call_arguments || !source->column_aliases.empty())
            return std::nullopt;
        const auto table = find_table_named(engine.store(), source->table);
        if (!table) return std::nullopt;
        if (parts->size() == 2 && !iequals_ascii((*parts)[0], source->alias)) continue;
        for (const ColumnDef& column : engine.store().tables[*table].columns) {
            if (!iequals_ascii(column.name, parts->back())) continue;
            if (found) return std::nullopt;
            found = column.value_type;
        }
    }
    return found;
}

// Whether `fragment` (a condition or a value over the subquery's FROM), or the select list,
// names the outer row.
bool names_outer(Engine& engine, std::string_view from, std::string_view clause,
                 std::string_view fragment, const Relation& outer,
                 std::string_view select_list = "1") {
    const std::string probe = "(SELECT " + std::string(select_list) + " FROM " +
                              std::string(from) + " " + std::string(clause) + " " +
                              std::string(fragment) + ")";
    return has_correlated_subquery(engine, probe, outer);
}

// The outer column `side` is, when it is one the subquery cannot read as its own.
std::optional<std::size_t> outer_column(Engine& engine, std::string_view from,
                                        std::string_view side, const Relation& outer) {
    const auto parts = read_name_reference(side);
    if (!parts || parts->empty() || parts->size() > 2) return std::nullopt;
    const auto column = parts->size() == 1 ? outer.resolve({}, parts->back())
                                           : outer.resolve((*parts)[0], parts->back());
    if (!column || !names_outer(engine, from, "WHERE", side, outer)) return std::nullopt;
    return column;
}

// The one equality conjunct tying the subquery to `outer`, when every other part of it is
// free of the outer row.
std::optional<Correlation> find_correlation(Engine& engine, const SelectStatement& stmt,
                                            const Relation& outer) {
    if (names_outer(engine, stmt.from, "", "", outer)) return std::nullopt;
    Correlation found;
    found.from = stmt.from;
    bool tied = false;
    for (std::string& conjunct : split_bare_conjuncts(stmt.where)) {
        if (!names_outer(engine, stmt.from, "WHERE", conjunct, outer)) {
            found.rest.push_back(std::move(conjunct));
            continue;
        }
        const auto eq = find_top_level_operator(conjunct, "=");
        if (tied || !eq) return std::nullopt;
        const std::string_view a = trim(std::string_view(conjunct).substr(0, *eq));
        const std::string_view b = trim(std::string_view(conjunct).substr(*eq + 1));
        if (a.ends_with('!') || a.ends_with('<') || a.ends_with('>')) return std::nullopt;
        for (const auto& [outer_side, inner_side] : {std::pair{a, b}, std::pair{b, a}}) {
            const auto column = outer_column(engine, stmt.from, outer_side, outer);
            if (!column || names_outer(engine, stmt.from, "WHERE", inner_side, outer)) continue;
            found.inner = std::string(inner_side);
            found.outer = std::string(outer_side);
            found.outer_column = *column;
            tied = true;
            break;
        }
        if (!tied) return std::nullopt;
    }
    if (!tied) return std::nullopt;
    return found;
}

}  // namespace

std::optional<Correlation> single_equality_correlation(Engine& engine, const SelectStatement& stmt,
                                                       std::string_view select_list,
                                                       const Relation& outer) {
    if (stmt.from.empty() || stmt.where.empty()) return std::nullopt;
    if (!select_list.empty() && names_outer(engine, stmt.from, "", "", outer, select_list)) {
        return std::nullopt;
    }
    auto correlation = find_correlation(engine, stmt, outer);
    if (!correlation) return std::nullopt;
    const auto from = parse_from_list(correlation->from);
    if (!from) return std::nullopt;
    const auto inner_type = inner_column_type(engine, *from, correlation->inner);
    const ValueType outer_type = outer.def.columns[correlation->outer_column].value_type;
    if (!inner_type || !compare_alike(*inner_type, outer_type)) return std::nullopt;
    return correlation;
}

std::string keyed_condition(const Correlation& correlation) {
    std::string condition;
    for (const std::string& conjunct : correlation.rest) condition += "(" + conjunct + ") AND ";
    return condition + correlation.inner + " IS NOT NULL";
}

}  // namespace kivdb
