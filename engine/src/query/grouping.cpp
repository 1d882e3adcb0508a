// Grouping: rows to groups by their GROUP BY key values, aggregates computed per group.
#include "query/grouping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/text_util.h"
#include "query/aggregates.h"
#include "query/expression_typing.h"
#include "query/group_columns.h"
#include "query/group_index.h"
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

// The groups in order of first appearance, each with the values of its first row (all NULL
// for the one group of an empty input), and each call's value per group, before the values
// of a call are brought to one type.
struct GroupValues {
    std::vector<RowValues> first_rows;        // per group
    std::vector<std::vector<Value>> results;  // per call, per group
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
        if (contains_aggregate(text)) return Error{"aggregate functions are not allowed in GROUP BY"};
        auto key = RowExpression::compile(engine, text, rel);
        if (!key) return Error{key.error()};
        keys.push_back(std::move(*key));
    }
    return keys;
}

// The type an ARRAY_AGG announces: the array of its argument's type (text[] when unknown), so
// that a driver reads it as a list.
std::int32_t aggregate_wire_oid(const AggregateCall& call, const Relation& rel) {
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
        ValueType type = empty_aggregate_type(rewritten.calls[c]);
        for (const auto& v : values.results[c]) {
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
        out.rel.columns.back().wire_oid = aggregate_wire_oid(rewritten.calls[c], rel);
    }
    out.rel.owned = std::move(values.first_rows);
    for (std::size_t g = 0; g < out.rel.owned.size(); ++g) {
        for (auto& call_values : values.results) {
            out.rel.owned[g].push_back(std::move(call_values[g]));
        }
    }
    for (const auto& row : out.rel.owned) out.rel.rows.emplace_back(row);
    out.items = std::move(rewritten.items);
    out.having = std::move(rewritten.having);
    out.order_by = std::move(rewritten.order_by);
    return out;
}

// The groups, once their texts are known to read no column the groups leave undecided.
Result<GroupedRelation> checked_groups(Engine& engine, GroupedRelation grouped,
                                       const Relation& rel, const std::vector<RowExpression>& keys) {
    if (auto checked = check_grouped_columns(engine, grouped, rel.def.columns.size(), keys);
        !checked) {
        return Error{checked.error()};
    }
    return grouped;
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
    auto keys = compile_keys(engine, stmt, rel);
    if (!keys) return Error{keys.error()};
    // Every group at once in one pass when each call can be fed row by row; otherwise, and to
    // report an error as it always has been, the rows of each group are gathered first.
    const bool one_group = stmt.group_by.empty();
    if (auto stream = GroupStream::open(engine, rewritten->calls, *keys, rel)) {
        bool fed = true;
        for (const std::size_t p : positions) {
            if (!stream->add(engine, rel.rows[p])) {
                fed = false;
                break;
            }
        }
        // A failing stream falls back to the gathered groups, which report the error.
        if (fed) {
            if (auto values = stream->finish(one_group)) {
                return checked_groups(
                    engine, grouped_relation(std::move(*values), std::move(*rewritten), rel), rel,
                    *keys);
            }
        }
    }
    auto values = gathered_groups(engine, rewritten->calls, *keys, rel, positions, one_group);
    if (!values) return Error{values.error()};
    return checked_groups(engine, grouped_relation(std::move(*values), std::move(*rewritten), rel),
                          rel, *keys);
}

std::optional<GroupedRelation> group_joined_rows(Engine& engine, const SelectStatement& stmt,
                                                 JoinedRelation& joined) {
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
    auto grouped = checked_groups(
        engine, grouped_relation(std::move(*values), std::move(*rewritten), rel), rel, *keys);
    if (!grouped) return std::nullopt;
    return std::move(*grouped);
}

}  // namespace kivdb
