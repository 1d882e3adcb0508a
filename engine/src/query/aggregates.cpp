// Aggregate functions: call recognition and computation over the rows of a group.
#include "query/aggregates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "core/keywords.h"
#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/ordering.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

struct AggregateName {
    std::string_view name;
    AggregateKind kind;
};

constexpr std::array<AggregateName, 17> kAggregateNames = {{
    {"COUNT", AggregateKind::Count},
    {"SUM", AggregateKind::Sum},
    {"AVG", AggregateKind::Avg},
    {"MIN", AggregateKind::Min},
    {"MAX", AggregateKind::Max},
    {"STRING_AGG", AggregateKind::StringAgg},
    {"LISTAGG", AggregateKind::StringAgg},
    {"GROUP_CONCAT", AggregateKind::StringAgg},
    {"ARRAY_AGG", AggregateKind::ArrayAgg},
    {"BOOL_AND", AggregateKind::BoolAnd},
    {"EVERY", AggregateKind::BoolAnd},
    {"BOOL_OR", AggregateKind::BoolOr},
    {"STDDEV", AggregateKind::StddevSamp},
    {"STDDEV_SAMP", AggregateKind::StddevSamp},
    {"STDDEV_POP", AggregateKind::StddevPop},
    {"VARIANCE", AggregateKind::VarSamp},
    {"VAR_POP", AggregateKind::VarPop},
}};

const AggregateName* find_aggregate(std::string_view name) {
    const std::string upper = to_upper_ascii(name);
    for (const auto& entry : kAggregateNames) {
        if (entry.name == upper) return &entry;
    }
    if (upper == "VAR_SAMP") {
        static constexpr AggregateName kVarSamp{"VAR_SAMP", AggregateKind::VarSamp};
        return &kVarSamp;
    }
    return nullptr;
}

struct FoundCall {
    std::size_t start = 0;
    std::size_t open = 0;
    std::size_t close = 0;
    AggregateKind kind = AggregateKind::Count;
};

// Aggregate calls at the text's own level (not inside subqueries), in text order, outermost
// only.
std::vector<FoundCall> find_calls(std::string_view text) {
    const auto ranges = subquery_ranges(text);
    std::vector<FoundCall> calls;
    std::size_t resume = 0;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (start < resume) return;
        for (const auto& [open, close] : ranges) {
            if (start > open && start < close) return;
        }
        if (token.find('.') != std::string_view::npos) return;
        const AggregateName* agg = find_aggregate(token);
        if (!agg) return;
        std::size_t p = start + length;
        while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
        if (p >= text.size() || text[p] != '(') return;
        const auto close = find_matching_paren_from(text, p);
        if (!close) return;
        calls.push_back({start, p, *close, agg->kind});
        resume = *close + 1;
    });
    return calls;
}

Status parse_arguments(std::string_view args, AggregateCall& call) {
    args = trim(args);
    const std::string upper = to_upper_ascii(args);
    if (auto after = match_leading_words(upper, {"DISTINCT"})) {
        call.distinct = true;
        args = trim(args.substr(*after));
    } else if (auto after_all = match_leading_words(upper, {"ALL"})) {
        args = trim(args.substr(*after_all));
    }
    if (const auto order = find_top_level_keyword(args, "ORDER BY"); !order.empty()) {
        call.order = parse_order_by(trim(args.substr(order.front() + 8)));
        args = trim(args.substr(0, order.front()));
    }
    if (args == "*") {
        if (call.kind != AggregateKind::Count) return Error{"syntax error at or near \"*\""};
        call.star = true;
        return ok_status();
    }
    const auto parts = split_top_level_commas(args);
    if (args.empty()) return Error{"aggregate call needs an argument"};
    call.argument = std::string(trim(parts[0]));
    if (parts.size() > 1) {
        if (call.kind != AggregateKind::StringAgg) {
            return Error{"function takes one argument: " + call.text};
        }
        call.separator = std::string(trim(parts[1]));
    }
    return ok_status();
}

// Input numbers of SUM / AVG: exact integers, exact hundredths, or doubles.
enum class NumberMode : std::uint8_t { Int, Hundredths, Float };

struct NumberSum {
    NumberMode mode = NumberMode::Int;
    std::int64_t exact = 0;
    double real = 0.0;
    std::size_t count = 0;

    Status add(const Value& v) {
        NumberMode m = NumberMode::Int;
        std::int64_t x = v.int_val;
        double f = v.float_val;
        switch (v.value_type) {
            case ValueType::Integer: case ValueType::BigInt: case ValueType::SmallInt:
            case ValueType::Serial: case ValueType::Boolean:
                break;
            case ValueType::Numeric:
                m = NumberMode::Hundredths;
                break;
            case ValueType::Real: case ValueType::DoublePrecision:
                m = NumberMode::Float;
                break;
            default:
                return Error{"function sum(" + std::string(type_name(v.value_type)) +
                             ") does not exist"};
        }
        promote(m);
        ++count;
        if (mode == NumberMode::Float) {
            real += m == NumberMode::Float ? f
                    : m == NumberMode::Hundredths ? static_cast<double>(x) / 100.0
                                                  : static_cast<double>(x);
            return ok_status();
        }
        if (mode == NumberMode::Hundredths && m == NumberMode::Int &&
            __builtin_mul_overflow(x, std::int64_t{100}, &x)) {
            return Error{"numeric field overflow"};
        }
        if (__builtin_add_overflow(exact, x, &exact)) {
            return Error{mode == NumberMode::Int ? "bigint out of range" : "numeric field overflow"};
        }
        return ok_status();
    }

    void promote(NumberMode m) {
        if (m <= mode) return;
        if (m == NumberMode::Float) {
            real = mode == NumberMode::Hundredths ? static_cast<double>(exact) / 100.0
                                                  : static_cast<double>(exact);
        } else if (mode == NumberMode::Int) {
            // Int to hundredths: overflow shows up as a float sum instead of a wrong number.
            std::int64_t scaled = 0;
            if (__builtin_mul_overflow(exact, std::int64_t{100}, &scaled)) {
                real = static_cast<double>(exact);
                mode = NumberMode::Float;
                return;
            }
            exact = scaled;
        }
        mode = m;
    }

    Value sum() const {
        if (count == 0) return Value::null();
        switch (mode) {
            case NumberMode::Int: return Value::bigint(exact);
            case NumberMode::Hundredths: return Value::numeric_hundredths(exact);
            case NumberMode::Float: return Value::float_value(real);
        }
        return Value::null();
    }

    Value average() const {
        if (count == 0) return Value::null();
        const auto n = static_cast<std::int64_t>(count);
        switch (mode) {
            case NumberMode::Int:
                return Value::float_value(static_cast<double>(exact) / static_cast<double>(n));
            case NumberMode::Hundredths: {
                // Rounded half away from zero, as NUMERIC division rounds.
                const std::int64_t q = exact / n;
                const std::int64_t r = exact % n;
                const bool up = 2 * (r < 0 ? -r : r) >= n;
                return Value::numeric_hundredths(up ? q + (exact < 0 ? -1 : 1) : q);
            }
            case NumberMode::Float:
                return Value::float_value(real / static_cast<double>(n));
        }
        return Value::null();
    }
};

// Reads an evaluated text as an aggregate input: decimals with at most two places stay exact.
Value input_from_text(std::string_view text) {
    if (is_null_cell(text)) return Value::null();
    if (auto i = parse_int64_literal(text)) return Value::bigint(*i);
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos && text.size() - point - 1 <= 2) {
        if (auto h = parse_numeric_hundredths(text)) return Value::numeric_hundredths(*h);
    }
    return value_from_text(text);
}

Value spread(const std::vector<double>& xs, AggregateKind kind) {
    const bool sample = kind == AggregateKind::StddevSamp || kind == AggregateKind::VarSamp;
    const std::size_t n = xs.size();
    if (n == 0 || (sample && n < 2)) return Value::null();
    double mean = 0;
    for (const double x : xs) mean += x;
    mean /= static_cast<double>(n);
    double ss = 0;
    for (const double x : xs) ss += (x - mean) * (x - mean);
    const double var = ss / static_cast<double>(sample ? n - 1 : n);
    const bool root = kind == AggregateKind::StddevSamp || kind == AggregateKind::StddevPop;
    return Value::float_value(root ? std::sqrt(var) : var);
}

double as_double(const Value& v) {
    if (v.value_type == ValueType::Numeric) return static_cast<double>(v.int_val) / 100.0;
    if (is_float_type(v.value_type)) return v.float_val;
    return static_cast<double>(v.int_val);
}

}  // namespace

std::string aggregate_placeholder(std::size_t n) { return "__agg" + std::to_string(n); }

bool contains_aggregate(std::string_view text) { return !find_calls(text).empty(); }

Result<std::string> extract_aggregates(std::string_view text, std::vector<AggregateCall>& calls) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& found : find_calls(text)) {
        AggregateCall call;
        call.kind = found.kind;
        const std::string_view args = text.substr(found.open + 1, found.close - found.open - 1);
        if (contains_aggregate(args)) return Error{"aggregate function calls cannot be nested"};
        if (auto s = parse_arguments(args, call); !s) return Error{s.error()};
        // Identical calls (same text, literals compared as written) share a placeholder.
        call.text = std::string(text.substr(found.start, found.close + 1 - found.start));
        std::size_t index = calls.size();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (calls[k].text == call.text) index = k;
        }
        if (index == calls.size()) calls.push_back(std::move(call));
        out.append(text.substr(copied, found.start - copied));
        out += aggregate_placeholder(index);
        copied = found.close + 1;
        std::size_t p = copied;
        while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
        if (istarts_with_ascii(text.substr(p), "OVER")) {
            return Error{"window functions are not supported"};
        }
    }
    out.append(text.substr(copied));
    return out;
}

Result<AggregateEvaluator> AggregateEvaluator::compile(Engine& engine, const AggregateCall& call,
                                                       const Relation& rel) {
    AggregateEvaluator e;
    e.call_ = call;
    e.rel_ = &rel;
    if (!call.star) {
        auto arg = RowExpression::compile(engine, call.argument, rel);
        if (!arg) return Error{arg.error()};
        e.argument_ = std::move(*arg);
    }
    for (const auto& item : call.order) {
        auto key = RowExpression::compile(engine, item.expression, rel);
        if (!key) return Error{key.error()};
        e.order_.push_back(std::move(*key));
    }
    if (!call.separator.empty()) {
        auto sep = RowExpression::compile(engine, call.separator, rel);
        if (!sep) return Error{sep.error()};
        auto text = sep->eval(engine, RowValues{});
        if (!text) return Error{text.error()};
        e.separator_ = is_null_cell(*text) ? "" : *text;
    }
    return e;
}

Result<Value> AggregateEvaluator::input(Engine& engine, const RowValues& row) {
    if (argument_->column()) return cell_at(row, *argument_->column());
    auto text = argument_->eval(engine, row);
    if (!text) return Error{text.error()};
    return input_from_text(*text);
}

Result<Value> AggregateEvaluator::compute(Engine& engine, std::span<const std::size_t> rows) {
    if (call_.star) return Value::bigint(static_cast<std::int64_t>(rows.size()));
    // The non-NULL inputs in row order (ordered by the call's ORDER BY when it has one).
    std::vector<Value> inputs;
    std::vector<std::vector<Value>> keys;
    std::unordered_set<std::string> seen;
    for (const std::size_t p : rows) {
        const RowValues& row = *rel_->rows[p];
        auto v = input(engine, row);
        if (!v) return Error{v.error()};
        if (v->is_null) continue;
        if (call_.distinct && !seen.insert(value_to_text(*v)).second) continue;
        std::vector<Value> key;
        for (auto& k : order_) {
            auto kv = k.eval_value(engine, row);
            if (!kv) return Error{kv.error()};
            key.push_back(std::move(*kv));
        }
        inputs.push_back(std::move(*v));
        keys.push_back(std::move(key));
    }
    if (!order_.empty()) {
        std::vector<SortKey> spec;
        for (const auto& item : call_.order) {
            spec.push_back({item.descending, item.nulls_first.value_or(item.descending)});
        }
        std::vector<std::size_t> order(inputs.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        sort_rows(order, keys, spec);
        std::vector<Value> sorted;
        for (const std::size_t i : order) sorted.push_back(std::move(inputs[i]));
        inputs = std::move(sorted);
    }
    switch (call_.kind) {
        case AggregateKind::Count:
            return Value::bigint(static_cast<std::int64_t>(inputs.size()));
        case AggregateKind::Sum:
        case AggregateKind::Avg: {
            NumberSum s;
            for (const auto& v : inputs) {
                if (auto st = s.add(v); !st) {
                    if (call_.kind == AggregateKind::Avg) {
                        return Error{"function avg(" + std::string(type_name(v.value_type)) +
                                     ") does not exist"};
                    }
                    return Error{st.error()};
                }
            }
            return call_.kind == AggregateKind::Sum ? s.sum() : s.average();
        }
        case AggregateKind::Min:
        case AggregateKind::Max: {
            if (inputs.empty()) return Value::null();
            std::size_t best = 0;
            for (std::size_t i = 1; i < inputs.size(); ++i) {
                const int c = compare_typed(inputs[i], inputs[best]);
                if (call_.kind == AggregateKind::Min ? c < 0 : c > 0) best = i;
            }
            return inputs[best];
        }
        case AggregateKind::StringAgg:
        case AggregateKind::ArrayAgg: {
            const bool array = call_.kind == AggregateKind::ArrayAgg;
            if (inputs.empty()) return Value::null();
            std::string joined = array ? "{" : "";
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                if (i > 0) joined += array ? "," : separator_;
                joined += value_to_text(inputs[i]);
            }
            if (array) joined += "}";
            return Value::text_value(std::move(joined));
        }
        case AggregateKind::BoolAnd:
        case AggregateKind::BoolOr: {
            if (inputs.empty()) return Value::null();
            const bool want_all = call_.kind == AggregateKind::BoolAnd;
            bool acc = want_all;
            for (const auto& v : inputs) {
                const std::string t = value_to_text(v);
                const bool truth = t == "t" || t == "true" || t == "1";
                acc = want_all ? (acc && truth) : (acc || truth);
            }
            return Value::boolean(acc);
        }
        case AggregateKind::StddevSamp:
        case AggregateKind::StddevPop:
        case AggregateKind::VarSamp:
        case AggregateKind::VarPop: {
            std::vector<double> xs;
            for (const auto& v : inputs) xs.push_back(as_double(v));
            return spread(xs, call_.kind);
        }
    }
    return Value::null();
}

void unify_numeric_types(std::vector<Value>& values) {
    bool hundredths = false;
    bool floats = false;
    bool ints = false;
    for (const auto& v : values) {
        if (v.is_null) continue;
        if (v.value_type == ValueType::BigInt) ints = true;
        if (v.value_type == ValueType::Numeric) hundredths = true;
        if (v.value_type == ValueType::DoublePrecision) floats = true;
    }
    if (!(ints + hundredths + floats > 1)) return;
    for (auto& v : values) {
        if (v.is_null) continue;
        if (floats) {
            if (v.value_type == ValueType::BigInt || v.value_type == ValueType::Numeric) {
                v = Value::float_value(as_double(v));
            }
        } else if (v.value_type == ValueType::BigInt) {
            std::int64_t scaled = 0;
            v = __builtin_mul_overflow(v.int_val, std::int64_t{100}, &scaled)
                    ? Value::float_value(as_double(v))
                    : Value::numeric_hundredths(scaled);
        }
    }
}

}  // namespace kivdb
