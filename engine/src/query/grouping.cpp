// Grouping: rows to groups by their GROUP BY key values, aggregates computed per group.
#include "query/grouping.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "core/array_types.h"
#include "core/text_util.h"
#include "expr/functions/function_types.h"
#include "query/aggregate_typing.h"
#include "query/aggregates.h"
#include "query/expression_typing.h"
#include "query/group_columns.h"
#include "query/group_index.h"
#include "query/grouping_sets.h"
#include "query/held_bytes.h"
#include "query/join_exec.h"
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
    const FunctionDef* def = typed_function(name);
    return (def != nullptr ? fixed_result_type(def->type) : std::nullopt).value_or(ValueType::Text);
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

// A placeholder column beside the aggregates: its name, the type its key declares (nullopt
// when the key's text does not tell it) and its value per group.
struct ExtraColumn {
    std::string name;
    std::optional<ValueType> type;
    std::vector<Value> values;
};

// The type of a column whose values are all there is to go by: the first non-NULL value's,
// else `fallback`.
ValueType first_value_type(const std::vector<Value>& values, ValueType fallback) {
    for (const Value& v : values) {
        if (!v.is_null) return v.value_type;
    }
    return fallback;
}

// The groups in order of first appearance, each with the values of its first row (all NULL
// for the one group of an empty input), and each call's value per group, before the values
// of a call are brought to one type.
struct GroupValues {
    std::vector<RowValues> first_rows;        // per group
    std::vector<std::vector<Value>> results;  // per call, per group
    // Further placeholder columns (GROUPING() values, keys of grouping sets).
    std::vector<ExtraColumn> extra;
};

// Whether an argument may call a function (or run a subquery): its rows are then fed in the
// order the gathering path feeds them, which a volatile function could tell apart.
bool calls_function(std::string_view text) { return text.find('(') != std::string_view::npos; }

// Rows fed to their groups' running aggregates as they are met: no list of a group's rows is
// kept, so the rows may come one at a time from a join that keeps none of them.
class GroupStream {
  public:
    // Whether every call can be fed row by row and calls no function.
    static bool takes(const std::vector<AggregateCall>& calls) {
        for (const AggregateCall& call : calls) {
            if (!aggregate_streams(call) || calls_function(call.argument) ||
                calls_function(call.filter)) {
                return false;
            }
        }
        return true;
    }

    // Nothing when the calls are not all taken, or one does not compile.
    static std::optional<GroupStream> open(Engine& engine, const std::vector<AggregateCall>& calls,
                                           std::vector<RowExpression>& keys, const Relation& rel) {
        if (!takes(calls)) return std::nullopt;
        GroupStream stream(engine, keys, rel.def.columns.size());
        for (const AggregateCall& call : calls) {
            auto eval = AggregateEvaluator::compile(engine, call, rel);
            if (!eval) return std::nullopt;
            stream.evaluators_.push_back(std::move(*eval));
        }
        return stream;
    }

    // Feeds one row to its group; after a failure the stream is of no further use.
    Status add(Engine& engine, RowRef row) {
        if (auto within = engine.statement().budget.tick(); !within) return within;
        auto found = group_of(engine, row);
        if (!found) return Error{found.error()};
        const auto [group, added] = *found;
        const std::size_t calls = evaluators_.size();
        if (added) {
            RowValues first = row.copy_values();
            first.resize(width_, Value::null());
            const std::size_t bytes = kGroupBytes + values_bytes(index_.group_key(group)) +
                                      calls * sizeof(AggregateStream);
            if (auto held = charge_.add(bytes); !held) return held;
            out_.first_rows.push_back(std::move(first));
            states_.resize(states_.size() + calls);
        }
        for (std::size_t c = 0; c < calls; ++c) {
            AggregateEvaluator& eval = evaluators_[c];
            const Result<bool> admitted = eval.admits(engine, row);
            if (!admitted) return Error{admitted.error()};
            if (!*admitted) continue;
            if (auto fed = eval.feed(engine, row, states_[group * calls + c]); !fed) return fed;
        }
        return ok_status();
    }

    // The groups and their values; `one_group` gives an empty input its one group.
    Result<GroupValues> finish(bool one_group) {
        const std::size_t calls = evaluators_.size();
        if (out_.first_rows.empty() && one_group) {
            out_.first_rows.emplace_back(width_, Value::null());
            states_.resize(calls);
        }
        out_.results.resize(calls);
        for (std::size_t c = 0; c < calls; ++c) {
            out_.results[c].reserve(out_.first_rows.size());
            for (std::size_t g = 0; g < out_.first_rows.size(); ++g) {
                auto value = evaluators_[c].value_of(states_[g * calls + c]);
                if (!value) return Error{value.error()};
                out_.results[c].push_back(std::move(*value));
            }
        }
        return std::move(out_);
    }

  private:
    GroupStream(Engine& engine, std::vector<RowExpression>& keys, std::size_t width)
        : index_(keys.size()),
          row_key_(keys),
          memo_(SideGroupMemo::of(keys)),
          charge_(engine.statement().budget),
          width_(width),
          keyed_(!keys.empty()) {}

    // The row's group and whether it was added just now. Without GROUP BY every row is in the
    // one group, found without hashing; a joined row whose keys lie on one side takes the
    // group remembered for that side's row.
    Result<std::pair<std::size_t, bool>> group_of(Engine& engine, RowRef row) {
        if (!keyed_) return std::pair<std::size_t, bool>{0, out_.first_rows.empty()};
        const RowRef* side = memo_ ? memo_->side_of(row) : nullptr;
        if (side != nullptr) {
            const std::size_t group = memo_->find(*side);
            if (group != SideGroupMemo::kNone) return std::pair<std::size_t, bool>{group, false};
        }
        auto key = row_key_.of(engine, row);
        if (!key) return Error{key.error()};
        const auto found = index_.find_or_add(*key);
        if (side != nullptr) memo_->remember(*side, found.first);
        return found;
    }

    std::vector<AggregateEvaluator> evaluators_;
    GroupIndex index_;
    RowKey row_key_;
    std::optional<SideGroupMemo> memo_;
    std::vector<AggregateStream> states_;  // evaluators_.size() per group
    BudgetCharge charge_;
    GroupValues out_;
    std::size_t width_;  // of the relation's rows
    bool keyed_;         // GROUP BY names keys
};

// The rows of each group gathered first, then each call computed over each group's rows.
Result<GroupValues> gathered_groups(Engine& engine, const std::vector<AggregateCall>& calls,
                                    std::vector<RowExpression>& keys, const Relation& rel,
                                    const std::vector<std::size_t>& positions, bool one_group) {
    BudgetCharge charge(engine.statement().budget);
    std::vector<std::vector<std::size_t>> groups;
    GroupIndex index(keys.size());
    RowKey row_key(keys);
    for (const std::size_t p : positions) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        auto key = row_key.of(engine, rel.rows[p]);
        if (!key) return Error{key.error()};
        const auto [group, added] = index.find_or_add(*key);
        if (added) {
            groups.emplace_back();
            if (auto held = charge.add(kGroupBytes + values_bytes(index.group_key(group))); !held) {
                return Error{held.error()};
            }
        }
        if (auto held = charge.add(sizeof(std::size_t)); !held) return Error{held.error()};
        groups[group].push_back(p);
    }
    if (groups.empty() && one_group) groups.emplace_back();

    GroupValues out;
    const std::size_t width = rel.def.columns.size();
    for (const auto& group : groups) {
        RowValues row =
            group.empty() ? RowValues(width, Value::null()) : rel.rows[group.front()].copy_values();
        row.resize(width, Value::null());
        out.first_rows.push_back(std::move(row));
    }
    // Aggregate values per call, over all groups.
    out.results.resize(calls.size());
    for (std::size_t c = 0; c < calls.size(); ++c) {
        auto eval = AggregateEvaluator::compile(engine, calls[c], rel);
        if (!eval) return Error{eval.error()};
        for (const auto& group : groups) {
            auto v = eval->compute(engine, group);
            if (!v) return Error{v.error()};
            out.results[c].push_back(std::move(*v));
        }
    }
    return out;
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

Result<std::vector<RowExpression>> compile_keys(Engine& engine, const SelectStatement& stmt,
                                                const Relation& rel) {
    std::vector<RowExpression> keys;
    for (const auto& item : stmt.group_by) {
        const std::string text = group_expression(item, stmt);
        if (contains_aggregate(text))
            return Error{"aggregate functions are not allowed in GROUP BY"};
        auto key = RowExpression::compile(engine, text, rel);
        if (!key) return Error{key.error()};
        keys.push_back(std::move(*key));
    }
    return keys;
}

// The type an ARRAY_AGG announces: the array of its argument's type (text[] when unknown), so
// that a driver reads it as a list; of arrays, and MIN and MAX of arrays, their arrays' type.
std::int32_t aggregate_wire_oid(const AggregateCall& call, const Relation& rel) {
    const bool extreme = call.kind == AggregateKind::Min || call.kind == AggregateKind::Max;
    if (extreme || call.kind == AggregateKind::ArrayAgg) {
        // The extreme of arrays, and the stack of arrays, is an array of their own type.
        const std::int32_t oid = expression_wire_oid(call.argument, &rel);
        if (array_element_oid(oid) != 0) return oid;
        if (extreme) return 0;
    }
    if (call.kind != AggregateKind::ArrayAgg) return 0;
    std::int32_t element = type_oid(ValueType::Text);
    if (const auto column = plain_column(call.argument, rel)) {
        element = rel.columns[*column].wire_oid != 0
                      ? rel.columns[*column].wire_oid
                      : type_oid(rel.def.columns[*column].value_type);
    } else if (const auto type = expression_type(call.argument, &rel)) {
        element = type_oid(*type);
    }
    const std::int32_t array = array_oid_of_element(element);
    return array != 0 ? array : array_oid_of_element(type_oid(ValueType::Text));
}

// The groups as a relation: each group's first row followed by its aggregate values.
GroupedRelation grouped_relation(GroupValues values, Rewritten rewritten, const Relation& rel) {
    for (auto& call_values : values.results) unify_numeric_types(call_values);
    GroupedRelation out;
    out.rel.def = rel.def;
    out.rel.columns = rel.columns;
    out.rel.joined = rel.joined;
    for (std::size_t c = 0; c < rewritten.calls.size(); ++c) {
        const AggregateCall& call = rewritten.calls[c];
        ColumnDef column;
        column.name = aggregate_placeholder(c);
        column.value_type = aggregate_result_type(call, rel).value_or(
            first_value_type(values.results[c], empty_aggregate_type(call)));
        column.defined = true;
        out.rel.def.columns.push_back(column);
        out.rel.columns.push_back({{}, column.name});
        out.rel.columns.back().wire_oid = aggregate_wire_oid(rewritten.calls[c], rel);
    }
    for (const ExtraColumn& extra : values.extra) {
        ColumnDef column;
        column.name = extra.name;
        column.value_type = extra.type.value_or(first_value_type(extra.values, ValueType::Integer));
        column.defined = true;
        out.rel.def.columns.push_back(column);
        out.rel.columns.push_back({{}, column.name});
    }
    out.rel.owned = std::move(values.first_rows);
    for (std::size_t g = 0; g < out.rel.owned.size(); ++g) {
        for (auto& call_values : values.results) {
            out.rel.owned[g].push_back(std::move(call_values[g]));
        }
        for (auto& extra : values.extra) out.rel.owned[g].push_back(std::move(extra.values[g]));
    }
    for (const auto& row : out.rel.owned) out.rel.rows.emplace_back(row);
    out.items = std::move(rewritten.items);
    out.having = std::move(rewritten.having);
    out.order_by = std::move(rewritten.order_by);
    return out;
}

// The groups of the rows at `positions` under `keys` and each call's value per group: every
// group at once in one pass when each call can be fed row by row; otherwise, and to report an
// error as it always has been, the rows of each group are gathered first.
Result<GroupValues> group_values(Engine& engine, const std::vector<AggregateCall>& calls,
                                 std::vector<RowExpression>& keys, const Relation& rel,
                                 const std::vector<std::size_t>& positions, bool one_group) {
    if (auto stream = GroupStream::open(engine, calls, keys, rel)) {
        bool fed = true;
        for (const std::size_t p : positions) {
            if (!stream->add(engine, rel.rows[p])) {
                fed = false;
                break;
            }
        }
        // A failing stream falls back to the gathered groups, which report the error.
        if (fed) {
            if (auto values = stream->finish(one_group)) return values;
        }
    }
    return gathered_groups(engine, calls, keys, rel, positions, one_group);
}

bool uses_grouping_sets(const SelectStatement& stmt) {
    if (std::any_of(stmt.group_by.begin(), stmt.group_by.end(),
                    [](const std::string& item) { return is_grouping_form(item); })) {
        return true;
    }
    return !stmt.group_by.empty() &&
           (contains_grouping_call(stmt.having) ||
            std::any_of(stmt.items.begin(), stmt.items.end(),
                        [](const SelectItem& i) { return contains_grouping_call(i.expression); }) ||
            std::any_of(stmt.order_by.begin(), stmt.order_by.end(),
                        [](const OrderItem& o) { return contains_grouping_call(o.expression); }));
}

// The key expressions of grouping sets, each with the stored column it is (if it is one) and,
// for another expression, the placeholder that shows its value per group.
struct SetKeys {
    std::vector<std::string> texts;  // as written in GROUP BY, ordinals and aliases resolved
    std::vector<std::optional<std::size_t>> columns;
    std::vector<std::string> placeholders;        // empty for a column key
    std::vector<std::optional<ValueType>> types;  // as the text declares it; nullopt: unknown
};

Result<SetKeys> set_keys(Engine& engine, const SelectStatement& stmt, const GroupingSets& sets,
                         const Relation& rel) {
    SetKeys keys;
    for (std::size_t k = 0; k < sets.keys.size(); ++k) {
        std::string text = group_expression(sets.keys[k], stmt);
        if (contains_aggregate(text))
            return Error{"aggregate functions are not allowed in GROUP BY"};
        auto key = RowExpression::compile(engine, text, rel);
        if (!key) return Error{key.error()};
        keys.columns.push_back(key->column());
        keys.placeholders.push_back(key->column() ? std::string()
                                                  : "__groupkey" + std::to_string(k));
        keys.types.push_back(expression_type(text, &rel));
        keys.texts.push_back(std::move(text));
    }
    return keys;
}

// An output expression that is a whole key other than a column reads the key's placeholder,
// which is NULL in the rows of sets that do not group by it.
void read_expression_keys(std::string& text, const SetKeys& keys) {
    for (std::size_t k = 0; k < keys.texts.size(); ++k) {
        if (!keys.placeholders[k].empty() && same_key_text(text, keys.texts[k])) {
            text = keys.placeholders[k];
            return;
        }
    }
}

// The rewritten texts with each GROUPING() call and each whole expression key read from its
// placeholder; an unaliased item keeps the name its written form gives.
Status rewrite_for_sets(const SelectStatement& stmt, const GroupingSets& sets, const SetKeys& keys,
                        Rewritten& rewritten, std::vector<std::vector<std::size_t>>& grouping) {
    for (std::size_t i = 0; i < rewritten.items.size(); ++i) {
        SelectItem& item = rewritten.items[i];
        auto text = extract_grouping_calls(item.expression, sets.keys, grouping);
        if (!text) return Error{text.error()};
        read_expression_keys(*text, keys);
        if (item.alias.empty() && *text != item.expression) {
            item.alias = default_item_name(stmt.items[i].expression);
        }
        item.expression = std::move(*text);
    }
    auto having = extract_grouping_calls(rewritten.having, sets.keys, grouping);
    if (!having) return Error{having.error()};
    rewritten.having = std::move(*having);
    for (OrderItem& key : rewritten.order_by) {
        auto text = extract_grouping_calls(key.expression, sets.keys, grouping);
        if (!text) return Error{text.error()};
        read_expression_keys(*text, keys);
        key.expression = std::move(*text);
    }
    return ok_status();
}

// An expression key's value in the type its text declares, so that a NUMERIC keeps its scale;
// read from the text alone when the type is not known.
Result<Value> key_value(Engine& engine, RowExpression& key, std::optional<ValueType> type,
                        RowRef row) {
    if (!type) return key.eval_value(engine, row);
    auto text = key.eval(engine, row);
    if (!text) return Error{text.error()};
    if (is_null_cell(*text)) return Value::null();
    if (is_text_type(*type)) return Value::typed_text(std::move(*text), *type);
    return parse_value(*text, *type);
}

// The groups of one grouping set, its rolled-up key columns NULL in each group's row, with the
// values of the GROUPING() calls and the expression keys appended to `out`.
Status add_set_groups(Engine& engine, const std::vector<std::size_t>& set, const SetKeys& keys,
                      const std::vector<std::vector<std::size_t>>& grouping,
                      const std::vector<AggregateCall>& calls, const Relation& rel,
                      const std::vector<std::size_t>& positions, GroupValues& out) {
    std::vector<RowExpression> compiled;
    for (const std::size_t k : set) {
        auto key = RowExpression::compile(engine, keys.texts[k], rel);
        if (!key) return Error{key.error()};
        compiled.push_back(std::move(*key));
    }
    auto values = group_values(engine, calls, compiled, rel, positions, set.empty());
    if (!values) return Error{values.error()};
    const auto grouped = [&](std::size_t k) {
        return std::find(set.begin(), set.end(), k) != set.end();
    };
    std::vector<std::size_t> rolled;  // columns no key of the set reads as itself
    for (std::size_t k = 0; k < keys.texts.size(); ++k) {
        if (!keys.columns[k] || grouped(k)) continue;
        const bool kept = std::any_of(set.begin(), set.end(), [&](std::size_t j) {
            return keys.columns[j] == keys.columns[k];
        });
        if (!kept) rolled.push_back(*keys.columns[k]);
    }
    std::size_t extra = 0;
    for (const auto& call : grouping) {
        for (std::size_t g = 0; g < values->first_rows.size(); ++g) {
            out.extra[extra].values.push_back(Value::integer(grouping_value(call, set)));
        }
        ++extra;
    }
    for (std::size_t k = 0; k < keys.texts.size(); ++k) {
        if (keys.placeholders[k].empty()) continue;
        std::vector<Value>& shown = out.extra[extra++].values;
        if (!grouped(k)) {
            shown.resize(shown.size() + values->first_rows.size(), Value::null());
            continue;
        }
        auto key = RowExpression::compile(engine, keys.texts[k], rel);
        if (!key) return Error{key.error()};
        for (RowValues& row : values->first_rows) {
            auto value = key_value(engine, *key, keys.types[k], RowRef(row));
            if (!value) return Error{value.error()};
            shown.push_back(std::move(*value));
        }
    }
    for (RowValues& row : values->first_rows) {
        for (const std::size_t c : rolled) row[c] = Value::null();
        out.first_rows.push_back(std::move(row));
    }
    for (std::size_t c = 0; c < calls.size(); ++c) {
        auto& results = values->results[c];
        std::move(results.begin(), results.end(), std::back_inserter(out.results[c]));
    }
    return ok_status();
}

// The groups, once their texts are known to read no column the groups leave undecided.
Result<GroupedRelation> checked_groups(Engine& engine, GroupedRelation grouped, const Relation& rel,
                                       const std::vector<RowExpression>& keys,
                                       const std::vector<RowExpression>& common_keys) {
    if (auto checked =
            check_grouped_columns(engine, grouped, rel.def.columns.size(), keys, common_keys);
        !checked) {
        return Error{checked.error()};
    }
    return grouped;
}

// The keys of grouping sets that `wanted` picks (by position), compiled.
template <typename Wanted>
Result<std::vector<RowExpression>> compiled_set_keys(Engine& engine, const SetKeys& keys,
                                                     const Relation& rel, const Wanted& wanted) {
    std::vector<RowExpression> compiled;
    for (std::size_t k = 0; k < keys.texts.size(); ++k) {
        if (!wanted(k)) continue;
        auto key = RowExpression::compile(engine, keys.texts[k], rel);
        if (!key) return Error{key.error()};
        compiled.push_back(std::move(*key));
    }
    return compiled;
}

// GROUP BY with ROLLUP, CUBE or GROUPING SETS (or GROUPING() calls): the groups of each set in
// turn, in the order the sets are named.
Result<GroupedRelation> group_rows_by_sets(Engine& engine, const SelectStatement& stmt,
                                           const Relation& rel,
                                           const std::vector<std::size_t>& positions) {
    auto sets = parse_grouping_sets(stmt.group_by);
    if (!sets) return Error{sets.error()};
    auto rewritten = rewrite_texts(stmt);
    if (!rewritten) return Error{rewritten.error()};
    auto keys = set_keys(engine, stmt, *sets, rel);
    if (!keys) return Error{keys.error()};
    std::vector<std::vector<std::size_t>> grouping;
    if (auto s = rewrite_for_sets(stmt, *sets, *keys, *rewritten, grouping); !s) {
        return Error{s.error()};
    }
    GroupValues all;
    all.results.resize(rewritten->calls.size());
    for (std::size_t g = 0; g < grouping.size(); ++g) {
        all.extra.push_back({grouping_placeholder(g), ValueType::Integer, {}});
    }
    for (std::size_t k = 0; k < keys->placeholders.size(); ++k) {
        if (keys->placeholders[k].empty()) continue;
        all.extra.push_back({keys->placeholders[k], keys->types[k], {}});
    }
    for (const auto& set : sets->sets) {
        if (auto added =
                add_set_groups(engine, set, *keys, grouping, rewritten->calls, rel, positions, all);
            !added) {
            return Error{added.error()};
        }
    }
    auto all_keys = compiled_set_keys(engine, *keys, rel, [](std::size_t) { return true; });
    if (!all_keys) return Error{all_keys.error()};
    auto common_keys = compiled_set_keys(engine, *keys, rel, [&](std::size_t k) {
        return std::all_of(sets->sets.begin(), sets->sets.end(), [&](const auto& set) {
            return std::find(set.begin(), set.end(), k) != set.end();
        });
    });
    if (!common_keys) return Error{common_keys.error()};
    return checked_groups(engine, grouped_relation(std::move(all), std::move(*rewritten), rel), rel,
                          *all_keys, *common_keys);
}

}  // namespace

bool is_grouped_query(const SelectStatement& stmt) {
    if (!stmt.group_by.empty()) return true;
    for (const auto& item : stmt.items) {
        if (contains_aggregate(item.expression)) return true;
    }
    return contains_aggregate(stmt.having);
}

Result<GroupedRelation> group_rows(Engine& engine, const SelectStatement& stmt, const Relation& rel,
                                   const std::vector<std::size_t>& positions) {
    if (uses_grouping_sets(stmt)) return group_rows_by_sets(engine, stmt, rel, positions);
    auto rewritten = rewrite_texts(stmt);
    if (!rewritten) return Error{rewritten.error()};
    auto keys = compile_keys(engine, stmt, rel);
    if (!keys) return Error{keys.error()};
    auto values =
        group_values(engine, rewritten->calls, *keys, rel, positions, stmt.group_by.empty());
    if (!values) return Error{values.error()};
    return checked_groups(engine, grouped_relation(std::move(*values), std::move(*rewritten), rel),
                          rel, *keys, *keys);
}

std::optional<GroupedRelation> group_joined_rows(Engine& engine, const SelectStatement& stmt,
                                                 JoinedRelation& joined) {
    if (uses_grouping_sets(stmt)) return std::nullopt;
    const Relation& rel = joined.relation();
    auto rewritten = rewrite_texts(stmt);
    if (!rewritten || !GroupStream::takes(rewritten->calls)) return std::nullopt;
    auto where = RowCondition::compile(engine, stmt.where, rel);
    if (!where) return std::nullopt;
    auto keys = compile_keys(engine, stmt, rel);
    if (!keys) return std::nullopt;
    auto stream = GroupStream::open(engine, rewritten->calls, *keys, rel);
    if (!stream) return std::nullopt;
    const Status fed = joined.run(engine, [&](RowRef row) -> Status {
        const Result<bool> kept = where->holds(engine, row);
        if (!kept) return Error{kept.error()};
        return *kept ? stream->add(engine, row) : ok_status();
    });
    if (!fed) return std::nullopt;
    auto values = stream->finish(stmt.group_by.empty());
    if (!values) return std::nullopt;
    // A refusal is reported by the grouping of the listed rows this falls back to.
    auto grouped =
        checked_groups(engine, grouped_relation(std::move(*values), std::move(*rewritten), rel),
                       rel, *keys, *keys);
    if (!grouped) return std::nullopt;
    return std::move(*grouped);
}

}  // namespace kivdb
