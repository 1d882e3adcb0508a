// Grouping: rows to groups by their GROUP BY key values, aggregates computed per group.
#include "query/grouping.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "core/text_util.h"
#include "query/aggregates.h"
#include "query/expression_typing.h"
#include "query/held_bytes.h"
#include "query/ordering.h"
#include "query/result_typing.h"
#include "query/row_expression.h"
#include "query/value_key.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// An aggregate's column type when it has no value to show it: its fixed result type (COUNT's
// BIGINT, JSON_AGG's json, …), else TEXT.
ValueType empty_aggregate_type(const AggregateCall& call) {
    const std::string_view text = call.text;
    const std::string name = to_upper_ascii(trim(text.substr(0, text.find('('))));
    return fixed_function_type(name).value_or(ValueType::Text);
}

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

// Bytes a group holds besides its key values and member positions: its position list and
// hash slot, and later its output row's header.
constexpr std::size_t kGroupBytes = sizeof(std::vector<std::size_t>) + 2 * sizeof(std::size_t) +
                                    sizeof(std::uint64_t) + sizeof(RowValues);

// The groups met so far by their key values: open addressing over the groups' hashes, the key
// values of each group kept once, so finding a row's group allocates nothing.
class GroupIndex {
  public:
    explicit GroupIndex(std::size_t width) : width_(width) { slots_.assign(16, kEmpty); }

    // The group of `key` (width values) and whether it was added just now.
    std::pair<std::size_t, bool> find_or_add(std::span<const Value> key) {
        const std::uint64_t h = values_key_hash(key);
        std::size_t s = h & (slots_.size() - 1);
        for (; slots_[s] != kEmpty; s = (s + 1) & (slots_.size() - 1)) {
            const std::size_t g = slots_[s];
            if (hashes_[g] == h && values_keys_equal(group_key(g), key)) return {g, false};
        }
        const std::size_t g = hashes_.size();
        hashes_.push_back(h);
        keys_.insert(keys_.end(), key.begin(), key.end());
        slots_[s] = g;
        if (hashes_.size() * 2 > slots_.size()) grow();
        return {g, true};
    }

  private:
    static constexpr std::size_t kEmpty = SIZE_MAX;

    std::span<const Value> group_key(std::size_t g) const {
        return std::span<const Value>(keys_).subspan(g * width_, width_);
    }

    void grow() {
        slots_.assign(slots_.size() * 2, kEmpty);
        for (std::size_t g = 0; g < hashes_.size(); ++g) {
            std::size_t s = hashes_[g] & (slots_.size() - 1);
            while (slots_[s] != kEmpty) s = (s + 1) & (slots_.size() - 1);
            slots_[s] = g;
        }
    }

    std::size_t width_;
    std::vector<Value> keys_;  // width_ values per group
    std::vector<std::uint64_t> hashes_;
    std::vector<std::size_t> slots_;
};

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
    BudgetCharge charge(engine.statement().budget);
    std::vector<std::vector<std::size_t>> groups;
    GroupIndex index(keys.size());
    std::vector<Value> values;
    for (const std::size_t p : positions) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        values.clear();
        for (auto& key : keys) {
            auto v = key.eval_value(engine, rel.rows[p]);
            if (!v) return Error{v.error()};
            values.push_back(std::move(*v));
        }
        const auto [group, added] = index.find_or_add(values);
        if (added) {
            groups.emplace_back();
            if (auto held = charge.add(kGroupBytes + values_bytes(values)); !held) {
                return Error{held.error()};
            }
        }
        if (auto held = charge.add(sizeof(std::size_t)); !held) return Error{held.error()};
        groups[group].push_back(p);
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
        ValueType type = empty_aggregate_type(rewritten->calls[c]);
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
            row = rel.rows[groups[g].front()].copy_values();
            row.resize(width, Value::null());
        }
        for (std::size_t c = 0; c < results.size(); ++c) row.push_back(results[c][g]);
        out.rel.owned.push_back(std::move(row));
    }
    for (const auto& row : out.rel.owned) out.rel.rows.emplace_back(row);
    out.items = std::move(rewritten->items);
    out.having = std::move(rewritten->having);
    out.order_by = std::move(rewritten->order_by);
    return out;
}

}  // namespace kivdb
