// Aggregate functions: recognising calls in select items, HAVING and ORDER BY, and computing
// them over the rows of one group.
//
// Arguments are expressions evaluated per row (SUM(a * b), COUNT(CASE ... END)); literals keep
// their case. Sums of integers stay exact 64-bit integers, sums that involve NUMERIC values
// stay exact decimals, and anything involving a float is summed as a double.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "expr/exact_arith.h"
#include "query/ordering.h"
#include "query/relation.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/summation.h"

namespace kivdb {

class Engine;

enum class AggregateKind : std::uint8_t {
    Count,
    Sum,
    Avg,
    Min,
    Max,
    StringAgg,
    ArrayAgg,
    BoolAnd,
    BoolOr,
    StddevSamp,
    StddevPop,
    VarSamp,
    VarPop,
    PercentileCont,
    PercentileDisc,
    Mode,
    BitAnd,
    BitOr,
    JsonAgg,
    JsonObjectAgg,
    KivVariance,
    KivTrend,
    KivForecast,
    KivCorrelation,
};

struct AggregateCall {
    AggregateKind kind = AggregateKind::Count;
    bool distinct = false;
    bool star = false;      // COUNT(*)
    std::string argument;   // value expression
    std::string separator;  // STRING_AGG's second argument
    // JSON_OBJECT_AGG's value, KIV_FORECAST's steps, KIV_CORRELATION's second series, or the
    // fraction of a percentile (whose WITHIN GROUP key is `argument`).
    std::string second;
    std::vector<OrderItem> order;  // ORDER BY inside the call
    std::string filter;            // the condition of FILTER (WHERE …); empty without
    std::string text;              // the whole call, to share one placeholder per call
};

// A built-in aggregate's or window function's name as written without its schema:
// pg_catalog.min (any case) is min.
std::string_view without_catalog_schema(std::string_view name);

// Placeholder column name of the n-th aggregate of a query.
std::string aggregate_placeholder(std::size_t n);

// Whether the text calls an aggregate outside subqueries and literals.
bool contains_aggregate(std::string_view text);
// Whether it calls one that only aggregates rows: any but the series statistics, which without
// a FROM read their arguments as a list (KIV_VARIANCE(1, 2, 3)).
bool contains_row_aggregate(std::string_view text);

// Replaces each aggregate call in the text by its placeholder, adding new calls to `calls`
// (an identical call reuses its placeholder). Nested aggregates are an error.
Result<std::string> extract_aggregates(std::string_view text, std::vector<AggregateCall>& calls);

// What a streaming aggregate keeps of the rows fed to it so far.
struct AggregateStream {
    Summation sum;
    std::int64_t count = 0;
    Value best;  // MIN / MAX: the first of the least (greatest) inputs so far
};

// Whether the call can be fed one row at a time (AggregateEvaluator::feed): COUNT (of rows or
// values), SUM, AVG, MIN and MAX without DISTINCT or ORDER BY.
bool aggregate_streams(const AggregateCall& call);

// The columns [first, last] of one source of a relation.
struct ColumnSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};

// One aggregate compiled against the relation of the rows it reads.
class AggregateEvaluator {
  public:
    static Result<AggregateEvaluator> compile(Engine& engine, const AggregateCall& call,
                                              const Relation& rel);
    // The aggregate over the relation rows at `rows` (NULL for no input, COUNT gives 0).
    Result<Value> compute(Engine& engine, std::span<const std::size_t> rows);

    // Whether the row passes the call's FILTER (every row does without one).
    Result<bool> admits(Engine& engine, RowRef row);
    // Feeds one row (that the FILTER admitted) into `state`; for calls that stream only.
    Status feed(Engine& engine, RowRef row, AggregateStream& state);
    // The aggregate over the rows fed into `state`: what compute gives for those rows.
    Result<Value> value_of(const AggregateStream& state) const;

  private:
    // The aggregate over exactly these rows (after FILTER).
    Result<Value> compute_over(Engine& engine, std::span<const std::size_t> rows);
    Result<Value> input(Engine& engine, RowRef row);
    // count(t.*)'s input: 1 where the row reads a row of t, NULL where a join padded t.
    Value counted_row(RowRef row) const;
    // Feeds one input of COUNT, SUM or AVG.
    Status feed_cell(const CellView& v, AggregateStream& state);
    // The streaming calls computed without gathering the inputs; nullopt for every other call.
    std::optional<Result<Value>> stream(Engine& engine, std::span<const std::size_t> rows);
    Status compile_constants(Engine& engine);
    Result<Value> finish(std::vector<Value>& inputs, std::vector<Value>& seconds);

    AggregateCall call_;
    const Relation* rel_ = nullptr;
    std::optional<RowExpression> argument_;
    std::optional<ColumnSpan> counted_source_;  // count(t.*): the columns of t
    // An arithmetic argument (price * qty) read as a number without its text, with the cells
    // it reads of a row.
    std::optional<ExactArith> exact_argument_;
    CellSet exact_cells_;
    RowValues exact_scratch_;
    bool json_argument_ = false;  // the argument computes a JSON value (json_build_object(...))
    // The argument is a float: its deviations and variances are doubles, whatever digits an
    // input shows.
    bool float_argument_ = false;
    // The argument is an array: ARRAY_AGG stacks its inputs one dimension deeper.
    bool array_argument_ = false;
    // How two inputs order (MIN, MAX, DISTINCT's order): arrays by their elements' type.
    SortKey input_order_;
    std::vector<RowExpression> order_;
    std::optional<RowExpression> second_;  // per-row second argument
    std::optional<RowCondition> filter_;   // FILTER (WHERE …): the rows the call reads
    std::string separator_ = ",";
    double fraction_ = 0.5;
    std::int64_t steps_ = 1;
};

// Brings the values of one aggregate over all groups to one type (INTEGER sums below NUMERIC
// below DOUBLE PRECISION), so that a result column has a single declared type.
void unify_numeric_types(std::vector<Value>& values);

}  // namespace kivdb
