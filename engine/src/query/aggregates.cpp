// Aggregate functions: call recognition and computation over the rows of a group.
#include "query/aggregates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/decimal.h"
#include "core/keywords.h"
#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/array_text.h"
#include "expr/value_text.h"
#include "query/analytic_aggregates.h"
#include "query/expression_typing.h"
#include "query/number_sum.h"
#include "query/ordering.h"
#include "query/subqueries.h"
#include "query/value_key.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Finds aggregate calls in SQL text, puts placeholder names in their place and computes their
// values over the rows of a group. find_calls() locates calls by offset, and extract_aggregates()
// parses them into AggregateCall records whose index is the placeholder's number.
// AggregateEvaluator::compile() binds one record to a relation, which must outlive the evaluator
// because only a pointer is kept. compute() then applies the filter and either streams the rows
// into one accumulator or gathers, deduplicates and sorts the inputs before finish() folds them.
struct AggregateName {
    std::string_view name;
    AggregateKind kind;
};

// Several names may share a kind, so code that must tell them apart, as for LISTAGG or the JSONB
// forms, looks at the written name. Entries must be upper case, since find_aggregate() compares
// them with an upper-cased token, and the array size has to follow the number of entries.
constexpr std::array<AggregateName, 31> kAggregateNames = {{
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
    {"VAR_SAMP", AggregateKind::VarSamp},
    {"VAR_POP", AggregateKind::VarPop},
    {"PERCENTILE_CONT", AggregateKind::PercentileCont},
    {"PERCENTILE_DISC", AggregateKind::PercentileDisc},
    {"MODE", AggregateKind::Mode},
    {"BIT_AND", AggregateKind::BitAnd},
    {"BIT_OR", AggregateKind::BitOr},
    {"JSON_AGG", AggregateKind::JsonAgg},
    {"JSONB_AGG", AggregateKind::JsonAgg},
    {"JSON_OBJECT_AGG", AggregateKind::JsonObjectAgg},
    {"JSONB_OBJECT_AGG", AggregateKind::JsonObjectAgg},
    {"KIV_VARIANCE", AggregateKind::KivVariance},
    {"KIV_TREND", AggregateKind::KivTrend},
    {"KIV_FORECAST", AggregateKind::KivForecast},
    {"KIV_CORRELATION", AggregateKind::KivCorrelation},
}};

const AggregateName* find_aggregate(std::string_view name) {
    const std::string upper = to_upper_ascii(name);
    for (const auto& entry : kAggregateNames) {
        if (entry.name == upper) return &entry;
    }
    return nullptr;
}

// These kinds take their values from the ORDER BY key inside WITHIN GROUP; what stands in their
// own parentheses is a fraction or nothing.
bool is_ordered_set(AggregateKind kind) {
    return kind == AggregateKind::PercentileCont || kind == AggregateKind::PercentileDisc ||
           kind == AggregateKind::Mode;
}

// The engine's series functions are scalars over literal lists (KIV_TREND(10, 20, 40),
// KIV_CORRELATION(ARRAY[1, 2], ARRAY[2, 4])) and aggregates over a column (KIV_TREND(x)).
bool aggregate_form(AggregateKind kind, std::string_view args) {
    if (kind != AggregateKind::KivVariance && kind != AggregateKind::KivTrend &&
        kind != AggregateKind::KivForecast && kind != AggregateKind::KivCorrelation) {
        return true;
    }
    args = trim(args);
    if (args.empty() || istarts_with_ascii(args, "ARRAY")) return false;
    const char c = args.front();
    // Only the first character decides: a digit, a sign or a point makes it the scalar form.
    // KIV_TREND(10, 20, 40) is therefore no aggregate, while KIV_TREND(x) is one.
    return !(is_ascii_digit(c) || c == '-' || c == '+' || c == '.');
}

// Aggregates whose second argument is read per row or as a constant.
bool takes_second(AggregateKind kind) {
    // STRING_AGG is absent because parse_arguments() keeps its second argument apart, as the
    // separator.
    return kind == AggregateKind::JsonObjectAgg || kind == AggregateKind::KivForecast ||
           kind == AggregateKind::KivCorrelation;
}

// All offsets count from the start of the scanned text. Zero can mean "absent" for the optional
// clauses because a call's name stands before them, so none of them can begin at offset 0.
struct FoundCall {
    std::size_t start = 0;
    std::size_t open = 0;
    std::size_t close = 0;        // closes the argument list
    std::size_t end = 0;          // the call's last character (after WITHIN GROUP (...))
    std::size_t within_open = 0;  // 0 without WITHIN GROUP
    AggregateKind kind = AggregateKind::Count;
    std::size_t within_close = 0;  // closes WITHIN GROUP's parentheses
    std::size_t filter_where = 0;  // the WHERE of FILTER (WHERE …); 0 without
};

// The parentheses that follow `words` at `from` in the text: the offsets of "(" and ")".
std::optional<std::pair<std::size_t, std::size_t>> parenthesised_after(
    std::string_view text, std::size_t from, std::initializer_list<std::string_view> words) {
    const auto after = match_leading_words(to_upper_ascii(text.substr(from)), words);
    if (!after) return std::nullopt;
    // The match was made on the text cut at `from`, so its offset is moved back to the whole text.
    std::size_t p = from + *after;
    while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
    if (p >= text.size() || text[p] != '(') return std::nullopt;
    const auto close = find_matching_paren_from(text, p);
    if (!close) return std::nullopt;
    return std::pair{p, *close};
}

// Extends an ordered-set call over its `WITHIN GROUP ( ... )`.
void take_within_group(std::string_view text, FoundCall& call) {
    const auto within = parenthesised_after(text, call.close + 1, {"WITHIN", "GROUP"});
    if (!within) return;
    call.within_open = within->first;
    call.within_close = within->second;
    // Moving the end lets take_filter() look for FILTER behind this clause rather than behind the
    // argument list.
    call.end = within->second;
}

// Extends a call over its `FILTER ( WHERE … )`.
void take_filter(std::string_view text, FoundCall& call) {
    const auto filter = parenthesised_after(text, call.end + 1, {"FILTER"});
    if (!filter) return;
    const std::string_view inside =
        text.substr(filter->first + 1, filter->second - filter->first - 1);
    const auto where = match_leading_words(to_upper_ascii(inside), {"WHERE"});
    // Without a leading WHERE the clause is not taken: the call ends before it and the words stay
    // in the surrounding text.
    if (!where) return;
    // Points just past the word WHERE, so the condition is the text from here up to the closing
    // parenthesis at `end`.
    call.filter_where = filter->first + 1 + *where;
    call.end = filter->second;
}

// Aggregate calls at the text's own level (not inside subqueries), in text order, outermost
// only.
std::vector<FoundCall> find_calls(std::string_view text) {
    const auto ranges = subquery_ranges(text);
    std::vector<FoundCall> calls;
    std::size_t resume = 0;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        // Identifiers inside a call already taken are skipped, which is what makes the result
        // outermost only; extract_aggregates() looks into the arguments itself to refuse nesting.
        if (start < resume) return;
        for (const auto& [open, close] : ranges) {
            if (start > open && start < close) return;
        }
        // Built-in aggregates live in pg_catalog: pg_catalog.count(...) is count(...).
        token = without_catalog_schema(token);
        // A dot left after pg_catalog has been removed means another qualifier, as in t.count, and
        // that is no built-in aggregate.
        if (token.find('.') != std::string_view::npos) return;
        const AggregateName* agg = find_aggregate(token);
        if (!agg) return;
        std::size_t p = start + length;
        while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
        // A name without parentheses is an ordinary identifier, so a column called count or mode
        // is left alone.
        if (p >= text.size() || text[p] != '(') return;
        const auto close = find_matching_paren_from(text, p);
        if (!close) return;
        if (!aggregate_form(agg->kind, text.substr(p + 1, *close - p - 1))) return;
        // The call ends at its argument list for now; the optional clauses below push `end`
        // further.
        FoundCall call{start, p, *close, *close, 0, agg->kind};
        // LISTAGG orders its values by a WITHIN GROUP written after the call.
        if (is_ordered_set(agg->kind) || iequals_ascii(token, "LISTAGG")) {
            take_within_group(text, call);
        }
        // Has to follow take_within_group(), because FILTER is sought directly after the current
        // end of the call.
        take_filter(text, call);
        calls.push_back(call);
        resume = call.end + 1;
    });
    return calls;
}

// LISTAGG(value, separator) WITHIN GROUP (ORDER BY keys): the keys order the values.
Status parse_listagg_order(std::string_view within, AggregateCall& call) {
    const auto order_by = match_leading_words(to_upper_ascii(within), {"ORDER", "BY"});
    if (!order_by) return Error{"syntax error in WITHIN GROUP of " + call.text};
    // The order may be written inside the argument list or in WITHIN GROUP. parse_arguments() has
    // already stored the first form, so a second one is refused here instead of replacing it.
    if (!call.order.empty()) return Error{"LISTAGG takes ORDER BY once: " + call.text};
    call.order = parse_order_by(within.substr(*order_by));
    return ok_status();
}

// PERCENTILE_CONT(f) / PERCENTILE_DISC(f) / MODE() WITHIN GROUP (ORDER BY key).
Status parse_ordered_set(std::string_view args, std::string_view within, AggregateCall& call) {
    // The name is used in messages only: everything before the first parenthesis, in lower case.
    const std::string name = to_lower_ascii(call.text.substr(0, call.text.find('(')));
    if (within.empty()) {
        return Error{"WITHIN GROUP is required for ordered-set aggregate " +
                     std::string(trim(name))};
    }
    const auto order_by = match_leading_words(to_upper_ascii(within), {"ORDER", "BY"});
    if (!order_by) return Error{"syntax error in WITHIN GROUP of " + call.text};
    call.order = parse_order_by(within.substr(*order_by));
    if (call.order.size() != 1) return Error{"ordered-set aggregate needs one ORDER BY key"};
    // The sort key doubles as the argument: its values become the inputs, and since call.order
    // keeps it as well, compute_over() hands them to finish() already sorted.
    call.argument = call.order.front().expression;
    args = trim(args);
    if (call.kind == AggregateKind::Mode) {
        if (!args.empty()) return Error{"function mode takes no direct argument"};
    } else {
        if (args.empty()) return Error{"function " + std::string(trim(name)) + " needs a fraction"};
        // The fraction is kept as text here; compile_constants() evaluates it and checks it.
        call.second = std::string(args);
    }
    return ok_status();
}

// Peels the argument list from the outside in: DISTINCT or ALL at the front, ORDER BY at the back,
// and only then the commas between arguments. The errors returned here do not carry an SQLSTATE.
Status parse_arguments(std::string_view args, AggregateCall& call) {
    args = trim(args);
    const std::string upper = to_upper_ascii(args);
    if (auto after = match_leading_words(upper, {"DISTINCT"})) {
        call.distinct = true;
        args = trim(args.substr(*after));
    } else if (auto after_all = match_leading_words(upper, {"ALL"})) {
        args = trim(args.substr(*after_all));
    }
    // Cut off before the commas are split, since the keys have commas of their own: in
    // STRING_AGG(x, ',' ORDER BY a, b) the arguments are x and ',' only.
    if (const auto order = find_top_level_keyword(args, "ORDER BY"); !order.empty()) {
        // 8 is the length of "ORDER BY".
        call.order = parse_order_by(trim(args.substr(order.front() + 8)));
        args = trim(args.substr(0, order.front()));
    }
    if (args == "*") {
        // The star is meaningful for COUNT alone; it sets a flag and leaves the argument empty, so
        // later steps must test call.star before using the argument.
        if (call.kind != AggregateKind::Count) return Error{"syntax error at or near \"*\""};
        call.star = true;
        return ok_status();
    }
    if (args.empty()) return Error{"aggregate call needs an argument"};
    const auto parts = split_top_level_commas(args);
    call.argument = std::string(trim(parts[0]));
    if (parts.size() > 2) return Error{"too many arguments: " + call.text};
    if (parts.size() > 1) {
        if (call.kind == AggregateKind::StringAgg) {
            call.separator = std::string(trim(parts[1]));
        } else if (takes_second(call.kind)) {
            call.second = std::string(trim(parts[1]));
        } else {
            return Error{"function takes one argument: " + call.text};
        }
    } else if (call.kind == AggregateKind::JsonObjectAgg ||
               call.kind == AggregateKind::KivCorrelation) {
        // KIV_FORECAST is not held to this: its second argument may be left out, and the steps
        // then keep their default.
        return Error{"function takes two arguments: " + call.text};
    }
    return ok_status();
}

// Reads an evaluated text as an aggregate input: a decimal with a point stays exact.
Value input_from_text(std::string_view text) {
    if (is_null_cell(text)) return Value::null();
    // Integers are tried first, so "12" becomes a BIGINT, "1.50" goes on to the decimal branch,
    // and "1e3" passes both and is left to value_from_text().
    if (auto i = parse_int64_literal(text)) return Value::bigint(*i);
    if (text.find('.') != std::string_view::npos &&
        text.find_first_of("eE") == std::string_view::npos) {
        // The short form is tried first, and Decimal::parse() takes over for what it cannot read.
        if (auto d = parse_short_decimal(text)) {
            return Value::numeric_scaled(d->coefficient, static_cast<std::uint16_t>(d->scale));
        }
        if (auto d = Decimal::parse(text)) return numeric_value(*d);
    }
    return value_from_text(text);
}

// Whether an argument text computes a JSON value: a call of a JSON builder or converter, or a
// cast to json or jsonb.
bool computes_json(std::string_view argument) {
    static constexpr std::string_view kJsonCalls[] = {
        "JSON_BUILD_OBJECT(", "JSONB_BUILD_OBJECT(", "JSON_BUILD_ARRAY(", "JSONB_BUILD_ARRAY(",
        "TO_JSON(",           "TO_JSONB(",           "ROW_TO_JSON(",      "JSON_OBJECT("};
    const std::string upper = to_upper_ascii(trim(argument));
    for (std::string_view call : kJsonCalls) {
        // The call's own parenthesis must close at the very end of the text: TO_JSON(x) qualifies,
        // but TO_JSON(x) || y is a larger expression and does not. The table entries end in "(",
        // so size() - 1 is the offset of that parenthesis.
        if (upper.starts_with(call) &&
            find_matching_paren_from(upper, call.size() - 1) == upper.size() - 1) {
            return true;
        }
    }
    return upper.ends_with("AS JSON)") || upper.ends_with("AS JSONB)") ||
           upper.ends_with("::JSON") || upper.ends_with("::JSONB");
}

// JSONB_AGG and JSONB_OBJECT_AGG: the forms that give jsonb rather than json.
bool is_jsonb_form(const AggregateCall& call) {
    return istarts_with_ascii(trim(call.text), "JSONB");
}

// Expects a non-NULL number: whatever is neither NUMERIC nor a float type is read from its integer
// field.
double as_double(const Value& v) {
    if (v.value_type == ValueType::Numeric) return decimal_of(v).to_double();
    if (is_float_type(v.value_type)) return v.float_val;
    return static_cast<double>(v.int_val);
}

}  // namespace

std::string_view without_catalog_schema(std::string_view name) {
    constexpr std::string_view kCatalog = "pg_catalog.";
    return istarts_with_ascii(name, kCatalog) ? name.substr(kCatalog.size()) : name;
}

// extract_aggregates() writes this name into the text, n being the index of the call in the shared
// list, so the first one is __agg0.
std::string aggregate_placeholder(std::size_t n) { return "__agg" + std::to_string(n); }

bool contains_aggregate(std::string_view text) { return !find_calls(text).empty(); }

// Leaves out the engine's own series functions, so a text whose only aggregate is KIV_TREND(x)
// answers false here but true in contains_aggregate().
bool contains_row_aggregate(std::string_view text) {
    const auto calls = find_calls(text);
    return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
        return call.kind != AggregateKind::KivVariance && call.kind != AggregateKind::KivTrend &&
               call.kind != AggregateKind::KivForecast &&
               call.kind != AggregateKind::KivCorrelation;
    });
}

// Appends to `calls` instead of clearing it, so several texts can be extracted into one list and
// share placeholders. Starting from an empty list, SUM(a) + SUM(a) / COUNT(*) becomes __agg0 +
// __agg0 / __agg1 with two calls recorded. After an error, calls recorded earlier stay in the
// list.
Result<std::string> extract_aggregates(std::string_view text, std::vector<AggregateCall>& calls) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& found : find_calls(text)) {
        AggregateCall call;
        call.kind = found.kind;
        const std::string_view args = text.substr(found.open + 1, found.close - found.open - 1);
        // find_calls() reports outermost calls only, so an inner one has to be sought in the
        // argument text.
        if (contains_aggregate(args)) return Error{"aggregate function calls cannot be nested"};
        // Identical calls (same text, literals compared as written) share a placeholder.
        call.text = std::string(text.substr(found.start, found.end + 1 - found.start));
        const std::string_view within =
            found.within_open == 0 ? std::string_view{}
                                   : trim(text.substr(found.within_open + 1,
                                                      found.within_close - found.within_open - 1));
        if (found.filter_where != 0) {
            call.filter = trim(text.substr(found.filter_where, found.end - found.filter_where));
        }
        auto parsed = is_ordered_set(call.kind) ? parse_ordered_set(args, within, call)
                                                : parse_arguments(args, call);
        // Among the kinds that are not ordered-set, only a call written as LISTAGG can have a
        // WITHIN GROUP here, because find_calls() takes the clause for no other.
        if (parsed && !is_ordered_set(call.kind) && found.within_open != 0) {
            parsed = parse_listagg_order(within, call);
        }
        if (!parsed) return Error{parsed.error()};
        std::size_t index = calls.size();
        // The text runs to the end of WITHIN GROUP and FILTER, so SUM(x) and SUM(x) FILTER (WHERE
        // y) remain two calls.
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (calls[k].text == call.text) index = k;
        }
        if (index == calls.size()) calls.push_back(std::move(call));
        // Copies what lies between the previous call and this one; `copied` then moves past the
        // whole call, clauses included, and the tail is added after the loop.
        out.append(text.substr(copied, found.start - copied));
        out += aggregate_placeholder(index);
        copied = found.end + 1;
    }
    out.append(text.substr(copied));
    return out;
}

namespace {

// The columns [first, last] of the source a row argument names: a qualified star (count(t.*))
// or the bare name of a source that no column has (count(t)); nothing for any other argument.
std::optional<ColumnSpan> counted_source(std::string_view argument, const Relation& rel) {
    const bool star = argument.size() > 2 && argument.ends_with(".*");
    const std::string_view written = star ? argument.substr(0, argument.size() - 2) : argument;
    const std::optional<std::vector<std::string>> parts = read_name_reference(written);
    if (!parts || parts->empty()) return std::nullopt;
    // A bare name must be a single part, and a column of that name wins over a source, so COUNT(t)
    // with a column t counts that column's values.
    if (!star && (parts->size() != 1 || rel.resolve({}, parts->back()))) return std::nullopt;
    std::optional<ColumnSpan> span;
    for (std::size_t k = 0; k < rel.columns.size(); ++k) {
        if (!iequals_ascii(rel.columns[k].source, parts->back())) continue;
        // The span stretches from the first matching column to the last, so it relies on a
        // source's columns lying side by side.
        if (!span) span = ColumnSpan{k, k};
        span->last = k;
    }
    return span;
}

}  // namespace

Result<AggregateEvaluator> AggregateEvaluator::compile(Engine& engine, const AggregateCall& written,
                                                       const Relation& rel) {
    // A copy, because the argument may be replaced below while the caller's record must stay as
    // written.
    AggregateCall call = written;
    AggregateEvaluator e;
    if (call.kind == AggregateKind::Count) {
        // count(t.*) counts the rows t gives, whatever their values: each is one input.
        e.counted_source_ = counted_source(call.argument, rel);
        if (e.counted_source_) call.argument = "1";
    }
    e.call_ = call;
    e.rel_ = &rel;
    // COUNT(*) leaves argument_ empty; feed() and compute_over() therefore answer the star before
    // they reach input().
    if (!call.star) {
        auto arg = RowExpression::compile(engine, call.argument, rel);
        if (!arg) return Error{arg.error()};
        e.argument_ = std::move(*arg);
        e.input_order_.array_element = e.argument_->array_element();
        e.json_argument_ = computes_json(call.argument);
        const std::optional<ValueType> type = expression_type(call.argument, &rel);
        e.float_argument_ = type && is_float_type(*type);
        e.array_argument_ = type == ValueType::Array;
        // Exact arithmetic is prepared only for computed arguments without a subquery: a plain
        // column is read as it is stored. When none can be compiled, input() evaluates the
        // argument as text instead.
        if (!e.argument_->column() && !has_subquery(call.argument)) {
            e.exact_argument_ = ExactArith::compile(rel.rewrite_names(call.argument), rel.def);
            e.exact_cells_ = e.argument_->cells_read();
        }
    }
    for (const auto& item : call.order) {
        auto key = RowExpression::compile(engine, item.expression, rel);
        if (!key) return Error{key.error()};
        // Kept in the order of call.order, since compute_over() pairs order_[k] with
        // call_.order[k].
        e.order_.push_back(std::move(*key));
    }
    if (!call.filter.empty()) {
        auto filter = RowCondition::compile(engine, call.filter, rel);
        if (!filter) return Error{filter.error()};
        e.filter_ = std::move(*filter);
    }
    // Only these two kinds read a second value for each row; KIV_FORECAST's second argument is
    // evaluated once, as a constant.
    if (call.kind == AggregateKind::JsonObjectAgg || call.kind == AggregateKind::KivCorrelation) {
        auto second = RowExpression::compile(engine, call.second, rel);
        if (!second) return Error{second.error()};
        e.second_ = std::move(*second);
    }
    // Comes last because it reads call_ and rel_, both of which must be set by then.
    if (auto s = e.compile_constants(engine); !s) return Error{s.error()};
    return e;
}

// The arguments that are constants: STRING_AGG's separator, a percentile's fraction and
// KIV_FORECAST's steps.
Status AggregateEvaluator::compile_constants(Engine& engine) {
    const auto constant = [&](const std::string& text) -> Result<std::string> {
        auto expr = RowExpression::compile(engine, text, *rel_);
        if (!expr) return Error{expr.error()};
        // Evaluated against an empty row, because a constant has no row to read from.
        return expr->eval(engine, RowValues{});
    };
    if (!call_.separator.empty()) {
        auto text = constant(call_.separator);
        if (!text) return Error{text.error()};
        // A NULL separator joins the values with nothing between them.
        separator_ = is_null_cell(*text) ? "" : *text;
    }
    if (call_.kind == AggregateKind::PercentileCont ||
        call_.kind == AggregateKind::PercentileDisc) {
        auto text = constant(call_.second);
        if (!text) return Error{text.error()};
        auto f = percentile_fraction(*text);
        if (!f) return Error{f.error()};
        fraction_ = *f;
    }
    // When the steps are not written, steps_ keeps the value it was initialised with.
    if (call_.kind == AggregateKind::KivForecast && !call_.second.empty()) {
        auto text = constant(call_.second);
        if (!text) return Error{text.error()};
        const auto steps = parse_int64_literal(*text);
        if (!steps) return Error{"steps of kiv_forecast must be an integer: " + *text};
        steps_ = *steps;
    }
    return ok_status();
}

// Tries the cheapest and most exact source first: the counted source, the stored cell, exact
// arithmetic, and last the evaluated text, which has to be given a type again. The order matters,
// because a stored cell keeps its own type while a text is typed by its looks.
Result<Value> AggregateEvaluator::input(Engine& engine, RowRef row) {
    if (counted_source_) return counted_row(row);
    if (argument_->column()) return cell_at(row, *argument_->column());
    if (exact_argument_) {
        const std::span<const Value> cells = row.cells(exact_scratch_, exact_cells_);
        // An empty result is no error: the exact path declines this row and the text evaluation
        // below decides, including which error is reported.
        if (auto exact = exact_argument_->eval(cells, rel_->def)) return std::move(*exact);
    }
    auto text = argument_->eval(engine, row);
    if (!text) return Error{text.error()};
    // A JSON value is embedded in JSON_AGG's array as itself, not as a string.
    if (json_argument_ && !is_null_cell(*text)) return Value::typed_text(*text, ValueType::Json);
    // A timetz orders by its instant (MIN, MAX), not as its text.
    if (argument_->kept_type() == ValueType::TimeTz && !is_null_cell(*text)) {
        return Value::typed_text(std::move(*text), ValueType::TimeTz);
    }
    return input_from_text(*text);
}

// COUNT skips NULL inputs, so a row where an outer join padded this source answers NULL, and any
// other row answers 1 even if its columns are all NULL.
Value AggregateEvaluator::counted_row(RowRef row) const {
    const auto [first, last] = *counted_source_;
    bool present = row.reads_side(first, last);
    // A row a join copied out of its pairs (USING, NATURAL) no longer knows its padded sides:
    // there the source's columns all NULL stand for the padding.
    if (present && rel_->joined && !row.side_holding(first, last)) {
        present = false;
        // Stops at the first column that is not NULL, which is enough to show that the source gave
        // a row.
        for (std::size_t k = first; k <= last && !present; ++k) present = !row.view(k).is_null;
    }
    return present ? Value::integer(1) : Value::null();
}

// These five need only a counter, a running sum or the best value so far. DISTINCT would have to
// remember every value and ORDER BY to hold them all back, so either one rules streaming out.
bool aggregate_streams(const AggregateCall& call) {
    static constexpr std::array kStreamed = {AggregateKind::Count, AggregateKind::Sum,
                                             AggregateKind::Avg, AggregateKind::Min,
                                             AggregateKind::Max};
    const bool streamed =
        std::find(kStreamed.begin(), kStreamed.end(), call.kind) != kStreamed.end();
    return streamed && !call.distinct && call.order.empty();
}

// feed() does not look at the filter, so whoever feeds rows directly has to ask here first;
// compute() applies the filter itself.
Result<bool> AggregateEvaluator::admits(Engine& engine, RowRef row) {
    if (!filter_) return true;
    return filter_->holds(engine, row);
}

Status AggregateEvaluator::feed(Engine& engine, RowRef row, AggregateStream& state) {
    // COUNT(*) counts the row itself, before any value is read, so NULL columns do not matter.
    if (call_.star) {
        ++state.count;
        return ok_status();
    }
    const bool keeps_best = call_.kind == AggregateKind::Min || call_.kind == AggregateKind::Max;
    // A plain column is counted or summed where it lies, with no Value made of it.
    if (!keeps_best && argument_->column()) return feed_cell(row.view(*argument_->column()), state);
    auto v = input(engine, row);
    if (!v) return Error{v.error()};
    if (!keeps_best) return feed_cell(CellView::of(*v), state);
    if (v->is_null) return ok_status();
    ++state.count;
    // As finish() picks: the first input that no later one beats strictly.
    const bool first = state.count == 1;
    const int c = first ? 0 : compare_with_key(*v, state.best, input_order_);
    const bool beats = call_.kind == AggregateKind::Min ? c < 0 : c > 0;
    // Ties keep the earlier value. That shows when equal values are written differently: of 1.5
    // and then 1.50, the 1.5 stays.
    if (first || beats) state.best = std::move(*v);
    return ok_status();
}

// Shared by stored cells and computed values. NULL changes nothing, not even the count, so
// COUNT(x) counts the values that are present.
Status AggregateEvaluator::feed_cell(const CellView& v, AggregateStream& state) {
    if (v.is_null) return ok_status();
    ++state.count;
    if (call_.kind == AggregateKind::Count) return ok_status();
    // The flag tells the sum that an average will be asked for; finish() passes the same one, so
    // both ways accumulate alike.
    return state.sum.add(v, call_.kind == AggregateKind::Avg);
}

Result<Value> AggregateEvaluator::value_of(const AggregateStream& state) const {
    switch (call_.kind) {
        case AggregateKind::Sum:
            return state.sum.sum();
        case AggregateKind::Avg:
            return state.sum.average();
        case AggregateKind::Min:
        case AggregateKind::Max:
            // No non-NULL input gives NULL, as MIN and MAX of an empty group must.
            return state.count == 0 ? Value::null() : state.best;
        default:
            // Serves both COUNT(*) and COUNT(x); which rows were counted was already decided in
            // feed().
            return Value::bigint(state.count);
    }
}

// The common aggregates that need neither order nor duplicate removal: fed row by row into
// one accumulator instead of first gathering every input, with the same result and errors.
std::optional<Result<Value>> AggregateEvaluator::stream(Engine& engine,
                                                        std::span<const std::size_t> rows) {
    // nullopt means that this call cannot be streamed and the caller must gather its inputs; an
    // error while streaming comes back as a Result instead.
    if (!aggregate_streams(call_) || second_) return std::nullopt;
    AggregateStream state;
    for (const std::size_t p : rows) {
        // Each row is charged to the statement's budget, so a long group can be stopped partway
        // with the budget's error.
        if (auto within = engine.statement().budget.tick(); !within) {
            return Result<Value>(Error{within.error()});
        }
        if (auto fed = feed(engine, rel_->rows[p], state); !fed) {
            return Result<Value>(Error{fed.error()});
        }
    }
    return value_of(state);
}

Result<Value> AggregateEvaluator::compute(Engine& engine, std::span<const std::size_t> rows) {
    // Filtering happens before everything else, so arguments, DISTINCT and COUNT(*) see only the
    // rows that are kept, and an argument is not evaluated for a row that the filter drops.
    if (!filter_) return compute_over(engine, rows);
    std::vector<std::size_t> kept;
    for (const std::size_t p : rows) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        Result<bool> holds = filter_->holds(engine, rel_->rows[p]);
        if (!holds) return Error{holds.error()};
        if (*holds) kept.push_back(p);
    }
    return compute_over(engine, kept);
}

Result<Value> AggregateEvaluator::compute_over(Engine& engine, std::span<const std::size_t> rows) {
    if (call_.star) return Value::bigint(static_cast<std::int64_t>(rows.size()));
    if (auto streamed = stream(engine, rows)) return std::move(*streamed);
    // The inputs in row order (ordered by the call's ORDER BY when it has one): non-NULL ones,
    // except that array and JSON aggregates keep NULL values and pairs need both halves.
    const bool keep_nulls = call_.kind == AggregateKind::ArrayAgg ||
                            call_.kind == AggregateKind::JsonAgg ||
                            call_.kind == AggregateKind::JsonObjectAgg;
    // The three lists run in parallel: position i of each belongs to the same row. Every path that
    // skips a row must do so before the first push, and sorting must move inputs and seconds
    // together.
    std::vector<Value> inputs;
    std::vector<Value> seconds;
    std::vector<std::vector<Value>> keys;
    // DISTINCT keeps one of each group key: 1.5 and 1.50, '1 mon' and '30 days' are one.
    const auto hash = [](const Value& v) { return value_key_hash(v, KeyStyle::Group); };
    const auto equal = [](const Value& a, const Value& b) {
        return value_keys_equal(a, b, KeyStyle::Group);
    };
    std::unordered_set<Value, decltype(hash), decltype(equal)> seen(0, hash, equal);
    // DISTINCT without an ORDER BY gives its values in their own order, NULL last, as the sort
    // that finds the repeats leaves them; where the order shows (arrays, strings, JSON).
    const bool distinct_sorted =
        call_.distinct && order_.empty() && (keep_nulls || call_.kind == AggregateKind::StringAgg);
    for (const std::size_t p : rows) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        const RowRef row = rel_->rows[p];
        auto v = input(engine, row);
        if (!v) return Error{v.error()};
        if (v->is_null && !keep_nulls) continue;
        Value second;
        if (second_) {
            auto sv = second_->eval_value(engine, row);
            if (!sv) return Error{sv.error()};
            // For KIV_CORRELATION a pair with either half NULL is dropped whole, so the two series
            // stay equally long.
            if (sv->is_null && !keep_nulls) continue;
            second = std::move(*sv);
        }
        // Tested before the sort keys are evaluated, so repeats cost no key, and the first row
        // with a given value is the one that stays.
        if (call_.distinct &&
            !seen.insert(array_group_key(*v, input_order_.array_element)).second) {
            continue;
        }
        std::vector<Value> key;
        // With no ORDER BY the value itself is the only key, matched by the single entry
        // input_order_ in the sort specification below.
        if (distinct_sorted) key.push_back(*v);
        for (auto& k : order_) {
            auto kv = k.eval_value(engine, row);
            if (!kv) return Error{kv.error()};
            key.push_back(std::move(*kv));
        }
        inputs.push_back(std::move(*v));
        seconds.push_back(std::move(second));
        keys.push_back(std::move(key));
    }
    if (!order_.empty() || distinct_sorted) {
        std::vector<SortKey> spec;
        if (distinct_sorted) spec.push_back(input_order_);
        for (std::size_t k = 0; k < call_.order.size(); ++k) {
            const OrderItem& item = call_.order[k];
            // Unless NULLS FIRST or LAST is written, NULLs come first in a descending order and
            // last in an ascending one, as in PostgreSQL.
            spec.push_back({item.descending, item.nulls_first.value_or(item.descending),
                            order_[k].array_element()});
        }
        std::vector<std::size_t> order(inputs.size());
        // Row positions are sorted instead of the values: inputs 30, 10, 20 give the order 1, 2,
        // 0, and one pass over it moves both lists into 10, 20, 30.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        sort_rows(order, keys, spec);
        std::vector<Value> sorted;
        std::vector<Value> sorted_seconds;
        for (const std::size_t i : order) {
            // Moving out is fine because the order names each position once.
            sorted.push_back(std::move(inputs[i]));
            sorted_seconds.push_back(std::move(seconds[i]));
        }
        inputs = std::move(sorted);
        seconds = std::move(sorted_seconds);
    }
    return finish(inputs, seconds);
}

// Expects inputs already cleared of unwanted NULLs, deduplicated and sorted by compute_over(), and
// folds them by kind. The plain COUNT, SUM, AVG, MIN and MAX cases normally go through stream()
// and come here only with DISTINCT or ORDER BY.
Result<Value> AggregateEvaluator::finish(std::vector<Value>& inputs, std::vector<Value>& seconds) {
    switch (call_.kind) {
        case AggregateKind::Count:
            return Value::bigint(static_cast<std::int64_t>(inputs.size()));
        case AggregateKind::Sum:
        case AggregateKind::Avg: {
            Summation s;
            for (const auto& v : inputs) {
                const bool average = call_.kind == AggregateKind::Avg;
                if (auto st = s.add(v, average); !st) return Error{st.error()};
            }
            return call_.kind == AggregateKind::Sum ? s.sum() : s.average();
        }
        case AggregateKind::Min:
        case AggregateKind::Max: {
            if (inputs.empty()) return Value::null();
            std::size_t best = 0;
            for (std::size_t i = 1; i < inputs.size(); ++i) {
                const int c = compare_with_key(inputs[i], inputs[best], input_order_);
                // A strict comparison, so the first of several equal values is returned, the same
                // choice that feed() makes.
                if (call_.kind == AggregateKind::Min ? c < 0 : c > 0) best = i;
            }
            return inputs[best];
        }
        case AggregateKind::StringAgg: {
            // NULL separators and NULL results are different things: no input at all gives NULL,
            // not an empty string.
            if (inputs.empty()) return Value::null();
            std::string joined;
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                if (i > 0) joined += separator_;
                joined += inputs[i].is_null ? std::string("NULL") : value_to_text(inputs[i]);
            }
            return Value::text_value(std::move(joined));
        }
        case AggregateKind::ArrayAgg: {
            if (inputs.empty()) return Value::null();
            // Written as array output writes elements: the text 'NULL', a blank or a comma
            // quoted, so that none reads as another element or as NULL.
            std::vector<std::string> elements;
            elements.reserve(inputs.size());
            // Known from the argument's type or, failing that, from any input that turns out to be
            // an array.
            bool arrays = array_argument_;
            for (const Value& input : inputs) {
                elements.push_back(input.is_null ? null_text() : value_to_text(input));
                arrays = arrays || input.value_type == ValueType::Array;
            }
            // Arrays aggregate into the rows of an array one dimension deeper.
            return Value::text_value(arrays ? fn::array_of_arrays(elements)
                                            : fn::array_text(elements));
        }
        case AggregateKind::BoolAnd:
        case AggregateKind::BoolOr: {
            if (inputs.empty()) return Value::null();
            const bool want_all = call_.kind == AggregateKind::BoolAnd;
            // Starts from the value that changes nothing: true for AND, false for OR.
            bool acc = want_all;
            for (const auto& v : inputs) {
                const std::string t = value_to_text(v);
                // Inputs are judged by their text, since a computed argument may arrive as text or
                // as the number 1; whatever is not listed counts as false.
                const bool truth = t == "t" || t == "true" || t == "1";
                acc = want_all ? (acc && truth) : (acc || truth);
            }
            return Value::boolean(acc);
        }
        case AggregateKind::StddevSamp:
        case AggregateKind::StddevPop:
        case AggregateKind::VarSamp:
        case AggregateKind::VarPop: {
            const bool sample =
                call_.kind == AggregateKind::StddevSamp || call_.kind == AggregateKind::VarSamp;
            const bool root =
                call_.kind == AggregateKind::StddevSamp || call_.kind == AggregateKind::StddevPop;
            // `sample` picks the sample form over the population form and `root` the deviation
            // over the variance; the last flag says that the argument was typed as a float.
            return spread(inputs, sample, root, float_argument_);
        }
        case AggregateKind::PercentileCont:
            // Relies on the inputs being sorted, which holds because parse_ordered_set() insists
            // on exactly one ORDER BY key.
            return percentile_cont(inputs, fraction_);
        case AggregateKind::PercentileDisc:
            return percentile_disc(inputs, fraction_);
        case AggregateKind::Mode:
            return mode_value(inputs);
        case AggregateKind::BitAnd:
        case AggregateKind::BitOr:
            return bit_fold(inputs, call_.kind == AggregateKind::BitAnd);
        case AggregateKind::JsonAgg:
            // Both forms build the same array first; the JSONB one then passes it through
            // as_jsonb().
            return is_jsonb_form(call_) ? as_jsonb(json_array(inputs)) : json_array(inputs);
        case AggregateKind::JsonObjectAgg:
            return is_jsonb_form(call_) ? as_jsonb(json_object(inputs, seconds))
                                        : json_object(inputs, seconds);
        case AggregateKind::KivVariance:
            return series_statistic(inputs, SeriesStatistic::Variance, steps_);
        case AggregateKind::KivTrend:
            return series_statistic(inputs, SeriesStatistic::Trend, steps_);
        case AggregateKind::KivForecast:
            return series_statistic(inputs, SeriesStatistic::Forecast, steps_);
        case AggregateKind::KivCorrelation:
            // Pairs the two lists by position, which is why they were filled and sorted together.
            return series_correlation(inputs, seconds);
    }
    return Value::null();
}

// Brings a list that mixes BIGINT, NUMERIC and DOUBLE PRECISION to one type, in place. One double
// makes all of them doubles; otherwise integers become decimals, so 1 and 2.5 end as the NUMERIC
// values 1 and 2.5. NULLs and values of other types are left as they are.
void unify_numeric_types(std::vector<Value>& values) {
    bool decimals = false;
    bool floats = false;
    bool ints = false;
    for (const auto& v : values) {
        if (v.is_null) continue;
        if (v.value_type == ValueType::BigInt) ints = true;
        if (v.value_type == ValueType::Numeric) decimals = true;
        if (v.value_type == ValueType::DoublePrecision) floats = true;
    }
    // The flags add up to the number of kinds present; with none or one there is nothing to unify.
    if (!(ints + decimals + floats > 1)) return;
    for (auto& v : values) {
        if (v.is_null) continue;
        if (floats) {
            if (v.value_type == ValueType::BigInt || v.value_type == ValueType::Numeric) {
                v = Value::float_value(as_double(v));
            }
        } else if (v.value_type == ValueType::BigInt) {
            // Scale 0 keeps the integer exact: 7 becomes the decimal 7, with no digits after the
            // point.
            v = Value::numeric_scaled(v.int_val, 0);
        }
    }
}

}  // namespace kivdb
