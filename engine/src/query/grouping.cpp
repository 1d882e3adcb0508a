// Grouping: rows to groups by their GROUP BY key values, aggregates computed per group.
#include "query/grouping.h"

#include <algorithm>
#include <unordered_map>

#include "core/text_util.h"
#include "query/aggregates.h"
#include "query/ordering.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The GROUP BY item as an expression: an ordinal or an output alias names a select item.
std::string group_expression(std::string_view item, const SelectStatement& stmt) {
    item = trim(item);
    if (!item.empty() && item.size() < 6 &&
        std::all_of(item.begin(), item.end(), [](char c) { return is_ascii_digit(c); })) {
        const std::size_t n = std::stoul(std::string(item));
        if (n >= 1 && n <= stmt.items.size()) return stmt.items[n - 1].expression;
    }
    for (const auto& select : stmt.items) {
        if (!select.alias.empty() && iequals_ascii(select.alias, item)) return select.expression;
    }
    return std::string(item);
}

struct Rewritten {
    std::vector<SelectItem> items;
    std::string having;
    std::vector<OrderItem> order_by;
    std::vector<AggregateCall> calls;
};

Result<Rewritten> rewrite_texts(const SelectStatement& stmt) {
    Rewritten r;
    for (const auto& item : stmt.items) {
        auto text = extract_aggregates(item.expression, r.calls);
        if (!text) return Error{text.error()};
        std::string alias = item.alias;
        // An unaliased item keeps the name its written form gives ("count", "coalesce").
        if (alias.empty() && *text != item.expression) alias = default_item_name(item.expression);
        r.items.push_back({std::move(*text), std::move(alias)});
    }
    auto having = extract_aggregates(stmt.having, r.calls);
    if (!having) return Error{having.error()};
    r.having = std::move(*having);
    for (const auto& key : stmt.order_by) {
        auto text = extract_aggregates(key.expression, r.calls);
        if (!text) return Error{text.error()};
        r.order_by.push_back({std::move(*text), key.descending, key.nulls_first});
    }
    return r;
}

}  // namespace

bool is_grouped_query(const SelectStatement& stmt) {
    if (!stmt.group_by.empty()) return true;
    for (const auto& item : stmt.items) {
        if (contains_aggregate(item.expression)) return true;
    }
    return contains_aggregate(stmt.having);
}

Result<GroupedRelation> group_rows(Engine& engine, const SelectStatement& stmt,
                                   const Relation& rel, const std::vector<std::size_t>& positions) {
    auto rewritten = rewrite_texts(stmt);
    if (!rewritten) return Error{rewritten.error()};

    std::vector<RowExpression> keys;
    for (const auto& item : stmt.group_by) {
        const std::string text = group_expression(item, stmt);
        if (contains_aggregate(text)) return Error{"aggregate functions are not allowed in GROUP BY"};
        auto key = RowExpression::compile(engine, text, rel);
        if (!key) return Error{key.error()};
        keys.push_back(std::move(*key));
    }

    // Groups in order of first appearance.
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const std::size_t p : positions) {
        if (auto within = engine.budget.tick(); !within) return Error{within.error()};
        std::vector<Value> values;
        for (auto& key : keys) {
            auto v = key.eval_value(engine, *rel.rows[p]);
            if (!v) return Error{v.error()};
            values.push_back(std::move(*v));
        }
        const auto [it, added] = index.emplace(values_key_text(values), groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(p);
    }
    if (groups.empty() && stmt.group_by.empty()) groups.emplace_back();

    // Aggregate values per call, over all groups, then one type per call.
    std::vector<std::vector<Value>> results(rewritten->calls.size());
    for (std::size_t c = 0; c < rewritten->calls.size(); ++c) {
        auto eval = AggregateEvaluator::compile(engine, rewritten->calls[c], rel);
        if (!eval) return Error{eval.error()};
        for (const auto& group : groups) {
            auto v = eval->compute(engine, group);
            if (!v) return Error{v.error()};
            results[c].push_back(std::move(*v));
        }
        unify_numeric_types(results[c]);
    }

    GroupedRelation out;
    out.rel.def = rel.def;
    out.rel.columns = rel.columns;
    out.rel.joined = rel.joined;
    const std::size_t width = rel.def.columns.size();
    for (std::size_t c = 0; c < rewritten->calls.size(); ++c) {
        ValueType type = rewritten->calls[c].kind == AggregateKind::Count ? ValueType::BigInt
                                                                           : ValueType::Text;
        for (const auto& v : results[c]) {
            if (!v.is_null) {
                type = v.value_type;
                break;
            }
        }
        ColumnDef column;
        column.name = aggregate_placeholder(c);
        column.value_type = type;
        column.defined = true;
        out.rel.def.columns.push_back(column);
        out.rel.columns.push_back({{}, column.name});
    }
    out.rel.owned.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        RowValues row;
        if (groups[g].empty()) {
            row.assign(width, Value::null());
        } else {
            row = *rel.rows[groups[g].front()];
            row.resize(width, Value::null());
        }
        for (std::size_t c = 0; c < results.size(); ++c) row.push_back(results[c][g]);
        out.rel.owned.push_back(std::move(row));
    }
    for (const auto& row : out.rel.owned) out.rel.rows.push_back(&row);
    out.items = std::move(rewritten->items);
    out.having = std::move(rewritten->having);
    out.order_by = std::move(rewritten->order_by);
    return out;
}

}  // namespace kivdb
