// Window values: partitions sorted once, peer runs, frames that slide.
#include "query/window_exec.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/stoppable_sort.h"
#include "core/text_util.h"
#include "query/aggregate_typing.h"
#include "query/group_index.h"
#include "query/integer_sort_keys.h"
#include "query/number_sum.h"
#include "query/ordering.h"
#include "query/row_expression.h"
#include "query/value_key.h"
#include "query/window_column.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A partition of the kept rows: indexes into them, in window order.
using Partition = std::span<const std::uint32_t>;

// The rows a window definition sees: its partitions, one after another in one array, and the
// order key of each row. Made once per distinct PARTITION BY / ORDER BY and shared by every
// call over it. Keys that are columns of integer payloads are held as words
// (query/integer_sort_keys.h), others as values.
struct Partitioned {
    std::vector<std::uint32_t> rows;  // every kept row, partition after partition
    std::vector<std::size_t> starts;  // where each partition starts in `rows`, then rows.size()
    std::vector<SortKey> spec;
    std::vector<std::uint64_t> words;  // spec.size() words per kept row, when keys read so
    std::vector<Value> keys;           // else spec.size() values per kept row, row after row
    bool in_kept_order = false;        // one partition whose rows are the kept rows in order

    std::size_t partition_count() const { return starts.size() - 1; }
    Partition partition(std::size_t p) const {
        return Partition(rows).subspan(starts[p], starts[p + 1] - starts[p]);
    }

    // Orders two kept rows by the ORDER BY keys; 0 for peers.
    int compare(std::size_t a, std::size_t b) const {
        const std::size_t width = spec.size();
        if (!words.empty()) {
            for (std::size_t c = 0; c < width; ++c) {
                const std::uint64_t x = words[a * width + c];
                const std::uint64_t y = words[b * width + c];
                if (x != y) return x < y ? -1 : 1;
            }
            return 0;
        }
        for (std::size_t c = 0; c < width; ++c) {
            const int order = compare_with_key(keys[a * width + c], keys[b * width + c], spec[c]);
            if (order != 0) return order;
        }
        return 0;
    }
};

Result<std::vector<RowExpression>> compile_all(Engine& engine,
                                               const std::vector<std::string>& texts,
                                               const Relation& rel) {
    std::vector<RowExpression> out;
    for (const auto& text : texts) {
        auto e = RowExpression::compile(engine, text, rel);
        if (!e) return Error{e.error()};
        out.push_back(std::move(*e));
    }
    return out;
}

// Appends the value of each expression over `row` to `values`.
Status eval_each(Engine& engine, std::vector<RowExpression>& exprs, RowRef row,
                 std::vector<Value>& values) {
    for (auto& e : exprs) {
        auto v = e.eval_value(engine, row);
        if (!v) return Error{v.error()};
        values.push_back(std::move(*v));
    }
    return ok_status();
}

// The run of peers of each position of an ordered partition, found as a walk reaches it: the
// walk goes forward one position at a time, so each run is scanned once and nothing is stored
// per row.
class PeerRun {
  public:
    PeerRun(Partition part, const Partitioned& p) : part_(part), p_(p) {}

    // Moves to position `i` (the next position of the walk, or one of the current run).
    void reach(std::size_t i) {
        if (i < end_) return;
        start_ = i;
        end_ = i + 1;
        while (end_ < part_.size() && p_.compare(part_[end_ - 1], part_[end_]) == 0) ++end_;
    }
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }  // one past the last peer

  private:
    Partition part_;
    const Partitioned& p_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The order keys of the kept rows as words, when every key is a plain column whose cells read
// so; else empty.
std::vector<std::uint64_t> order_words(std::vector<RowExpression>& order, const Relation& rel,
                                       const std::vector<std::size_t>& positions,
                                       std::span<const SortKey> spec) {
    std::vector<WordKeyColumn> columns;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!order[k].column()) return {};
        columns.emplace_back(spec[k]);
    }
    std::vector<std::uint64_t> words;
    words.reserve(positions.size() * order.size());
    for (const std::size_t p : positions) {
        const RowRef row = rel.rows[p];
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::optional<std::uint64_t> word = columns[k].word(row.view(*order[k].column()));
            if (!word) return {};
            words.push_back(*word);
        }
    }
    return words;
}

// Sorts a partition by the ORDER BY keys, peers keeping their order. Rows that are in order
// already (a table read in key order) are only checked; a single word key sorts by radix when
// the partition is large, else as (word, row) pairs, which no two rows share, so that an
// unstable sort keeps peers in order and compares without reaching into the words of rows far
// apart. True when the rows were in order already. A statement stopped meanwhile may leave
// the rows out of order; its caller reads the budget afterwards.
bool sort_partition(std::span<std::uint32_t> part, const Partitioned& p, StatementBudget& budget) {
    // Below this many rows a radix pass's 256 counters cost more than the comparisons it saves.
    constexpr std::size_t kRadixRows = 1024;
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return p.compare(a, b) < 0; };
    if (std::is_sorted(part.begin(), part.end(), before)) return true;
    if (p.spec.size() != 1 || p.words.empty()) {
        (void)stable_sort_within(part.begin(), part.end(), before, budget);
        return false;
    }
    if (part.size() >= kRadixRows) {
        radix_sort_by_word(part, p.words);
        return false;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    keyed.reserve(part.size());
    for (const std::uint32_t r : part) keyed.emplace_back(p.words[r], r);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < part.size(); ++i) part[i] = keyed[i].second;
    return false;
}

Result<Partitioned> partition_rows(Engine& engine, const WindowSpec& spec, const Relation& rel,
                                   const std::vector<std::size_t>& positions) {
    auto by = compile_all(engine, spec.partition, rel);
    if (!by) return Error{by.error()};
    std::vector<std::string> order_texts;
    Partitioned out;
    for (const auto& item : spec.order) {
        order_texts.push_back(item.expression);
        out.spec.push_back({item.descending, item.nulls_first.value_or(item.descending), {}});
    }
    auto order = compile_all(engine, order_texts, rel);
    if (!order) return Error{order.error()};
    for (std::size_t k = 0; k < order->size(); ++k) {
        out.spec[k].array_element = (*order)[k].array_element();
    }
    out.words = order->empty() ? std::vector<std::uint64_t>{}
                               : order_words(*order, rel, positions, out.spec);
    const bool keys_as_values = !order->empty() && out.words.empty();
    // The partition of each row by the typed hash of its PARTITION BY values (rows part when
    // their values' texts differ, NULLs with NULLs), seen in place; then the rows of each
    // partition placed side by side in input order, which counting them first allows.
    GroupIndex index(by->size());
    RowKey row_key(*by);
    std::vector<std::uint32_t> part_of(by->empty() ? 0 : positions.size());
    std::vector<std::size_t> sizes;  // rows per partition
    if (keys_as_values) out.keys.reserve(positions.size() * out.spec.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        const RowRef row = rel.rows[positions[i]];
        std::size_t part = 0;
        if (!by->empty()) {
            auto key = row_key.of(engine, row);
            if (!key) return Error{key.error()};
            part = index.find_or_add(*key).first;
            part_of[i] = static_cast<std::uint32_t>(part);
        }
        if (part == sizes.size()) sizes.push_back(0);
        ++sizes[part];
        if (!keys_as_values) continue;
        if (auto s = eval_each(engine, *order, row, out.keys); !s) return Error{s.error()};
    }
    out.starts.assign(1, 0);
    for (const std::size_t n : sizes) out.starts.push_back(out.starts.back() + n);
    out.rows.resize(positions.size());
    std::vector<std::size_t> next(out.starts.begin(), out.starts.end() - 1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        out.rows[next[part_of.empty() ? 0 : part_of[i]]++] = static_cast<std::uint32_t>(i);
    }
    // Without PARTITION BY the one partition starts as the kept rows in order.
    out.in_kept_order = by->empty();
    if (!out.spec.empty()) {
        for (std::size_t p = 0; p < out.partition_count(); ++p) {
            const std::size_t size = out.starts[p + 1] - out.starts[p];
            StatementBudget& budget = engine.statement().budget;
            if (!sort_partition(std::span(out.rows).subspan(out.starts[p], size), out, budget)) {
                out.in_kept_order = false;
            }
            if (Status within = budget.tick(); !within) return Error{within.error()};
        }
    }
    return out;
}

struct Bounds {
    std::size_t lo = 0;
    std::size_t hi = 0;  // exclusive
};

// The frame of the i-th row of a partition of k rows, whose peers `run` has reached; empty
// frames have hi == lo.
Bounds frame_bounds(const WindowFrame& f, std::size_t i, std::size_t k, const PeerRun& run) {
    const auto add = [k](std::size_t a, std::uint64_t b) {
        return b >= k - std::min(a, k) ? k : a + static_cast<std::size_t>(b);
    };
    const auto sub = [](std::size_t a, std::uint64_t b) {
        return b >= a ? std::size_t{0} : a - static_cast<std::size_t>(b);
    };
    const bool rows = f.unit == FrameUnit::Rows;
    Bounds b;
    switch (f.start.kind) {
        case BoundKind::UnboundedPreceding:
            b.lo = 0;
            break;
        case BoundKind::Preceding:
            b.lo = sub(i, f.start.offset);
            break;
        case BoundKind::CurrentRow:
            b.lo = rows ? i : run.start();
            break;
        case BoundKind::Following:
            b.lo = add(i, f.start.offset);
            break;
        case BoundKind::UnboundedFollowing:
            b.lo = k;
            break;
    }
    switch (f.end.kind) {
        case BoundKind::UnboundedPreceding:
            b.hi = 0;
            break;
        case BoundKind::Preceding:
            b.hi = sub(i + 1, f.end.offset);
            break;
        case BoundKind::CurrentRow:
            b.hi = rows ? i + 1 : run.end();
            break;
        case BoundKind::Following:
            b.hi = add(i + 1, f.end.offset);
            break;
        case BoundKind::UnboundedFollowing:
            b.hi = k;
            break;
    }
    b.hi = std::max(b.hi, b.lo);
    return b;
}

// The effective frame: without ORDER BY and without a written frame, the whole partition.
WindowFrame effective_frame(const WindowSpec& spec) {
    if (spec.frame.written || !spec.order.empty()) return spec.frame;
    WindowFrame whole;
    whole.end = {BoundKind::UnboundedFollowing, 0};
    return whole;
}

std::string_view function_name(WindowFunction f) {
    return f == WindowFunction::Avg ? "avg" : "sum";
}

// A plain column of the kept rows, read in place.
struct KeptColumn {
    const Relation& rel;
    const std::vector<std::size_t>& positions;
    std::size_t column;
};

// The first argument of a call per kept row: evaluated once into `values`, or, for a plain
// column that an aggregate reads only as each value enters and leaves its frame, read in place
// when the walk goes through the kept rows in their order, else its cells copied in kept-row
// order into compact cells, so that a partition's walk, which jumps between stored rows, reads
// one small array rather than the rows themselves.
struct CallArguments {
    std::vector<Value> values;
    std::optional<KeptColumn> kept;     // when the column is read in place
    std::optional<WindowColumn> cells;  // when it is read from a copy

    // The value of kept row `r` in place.
    CellView view(std::size_t r) const {
        if (kept) return kept->rel.rows[kept->positions[r]].view(kept->column);
        return cells ? cells->view(r) : CellView::of(values[r]);
    }
};

// SUM, COUNT, AVG, MIN, MAX over a frame that slides forward: values enter at the frame end
// and leave at its start, so each row of a partition enters and leaves at most once.
class SlidingAggregate {
  public:
    SlidingAggregate(const WindowCall& call, const CallArguments& arguments, Partition part)
        : call_(call), arguments_(arguments), part_(part) {}

    Status slide(Bounds b) {
        if (b.lo >= hi_) {
            reset();
            lo_ = hi_ = b.lo;
        }
        while (hi_ < b.hi) {
            if (auto s = enter(hi_++); !s) return s;
        }
        while (lo_ < b.lo) {
            if (auto s = leave(lo_++); !s) return s;
        }
        return ok_status();
    }

    Value current() const {
        switch (call_.function) {
            case WindowFunction::Count:
                return Value::bigint(static_cast<std::int64_t>(call_.star ? hi_ - lo_ : present_));
            case WindowFunction::Sum:
                return sum_.sum();
            case WindowFunction::Avg:
                return sum_.average();
            default:
                return extremes_.empty() ? Value::null() : value_at(extremes_.front());
        }
    }

  private:
    // MIN and MAX keep their values evaluated (the deque compares them again and again).
    const Value& value_at(std::size_t j) const { return arguments_.values[part_[j]]; }
    CellView entering(std::size_t j) const { return arguments_.view(part_[j]); }

    void reset() {
        sum_ = NumberSum{};
        present_ = 0;
        extremes_.clear();
    }

    Status enter(std::size_t j) {
        if (call_.star) return ok_status();
        const CellView v = entering(j);
        if (v.is_null) return ok_status();
        ++present_;
        switch (call_.function) {
            case WindowFunction::Sum:
            case WindowFunction::Avg:
                if (auto s = sum_.add(v); !s) {
                    if (!s.error().starts_with("function")) return s;
                    return Error{"function " + std::string(function_name(call_.function)) + "(" +
                                 to_lower_ascii(type_name(v.value_type)) + ") does not exist"};
                }
                return ok_status();
            case WindowFunction::Min:
            case WindowFunction::Max: {
                // Keep the deque monotonic: a value that is no better than the newcomer can
                // never be the frame's extreme again.
                const int keep_sign = call_.function == WindowFunction::Min ? -1 : 1;
                while (!extremes_.empty()) {
                    const int c = compare_typed(value_at(extremes_.back()), value_at(j));
                    if (c * keep_sign > 0) break;
                    extremes_.pop_back();
                }
                extremes_.push_back(j);
                return ok_status();
            }
            default:
                return ok_status();
        }
    }

    Status leave(std::size_t j) {
        if (call_.star) return ok_status();
        const CellView v = entering(j);
        if (v.is_null) return ok_status();
        --present_;
        if (call_.function == WindowFunction::Sum || call_.function == WindowFunction::Avg) {
            return sum_.remove(v);
        }
        if (!extremes_.empty() && extremes_.front() == j) extremes_.pop_front();
        return ok_status();
    }

    const WindowCall& call_;
    const CallArguments& arguments_;
    Partition part_;
    std::size_t lo_ = 0;
    std::size_t hi_ = 0;
    NumberSum sum_;
    std::size_t present_ = 0;
    std::deque<std::size_t> extremes_;
};

// An integer argument (NTILE's buckets, an offset, NTH_VALUE's position); nullopt for NULL.
Result<std::optional<std::int64_t>> integer_argument(const Value& v, std::string_view what) {
    if (v.is_null) return std::optional<std::int64_t>{};
    switch (v.value_type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return std::optional<std::int64_t>{v.int_val};
        default:
            return Error{"argument of " + std::string(what) + " must be an integer"};
    }
}

// Everything one call needs while it walks its partitions.
struct CallState {
    const WindowCall& call;
    const Partitioned& parts;
    CallArguments arguments;                          // the first argument
    std::vector<std::optional<RowExpression>> extra;  // second and third arguments
    WindowColumn& out;
};

Result<std::optional<std::int64_t>> extra_integer(Engine& engine, CallState& st, std::size_t arg,
                                                  RowRef row, std::string_view what) {
    auto v = st.extra[arg]->eval_value(engine, row);
    if (!v) return Error{v.error()};
    return integer_argument(*v, what);
}

Status ranking(Partition part, PeerRun& run, CallState& st, Engine& engine, const Relation& rel,
               const std::vector<std::size_t>& positions) {
    const std::size_t k = part.size();
    std::int64_t dense = 0;
    std::int64_t buckets = 0;
    if (st.call.function == WindowFunction::Ntile && k > 0) {
        auto n = extra_integer(engine, st, 0, rel.rows[positions[part[0]]], "ntile");
        if (!n) return Error{n.error()};
        if (!*n) {
            for (const std::size_t r : part) st.out.set(r, Value::null());
            return ok_status();
        }
        if (**n <= 0) return Error{"argument of ntile must be greater than zero"};
        buckets = **n;
    }
    for (std::size_t i = 0; i < k; ++i) {
        if (Status within = engine.statement().budget.tick(); !within) return within;
        run.reach(i);
        if (run.start() == i) ++dense;
        const auto rank = static_cast<std::int64_t>(run.start() + 1);
        Value v;
        switch (st.call.function) {
            case WindowFunction::RowNumber:
                v = Value::bigint(static_cast<std::int64_t>(i + 1));
                break;
            case WindowFunction::Rank:
                v = Value::bigint(rank);
                break;
            case WindowFunction::DenseRank:
                v = Value::bigint(dense);
                break;
            case WindowFunction::PercentRank:
                v = Value::float_value(
                    k == 1 ? 0.0 : static_cast<double>(rank - 1) / static_cast<double>(k - 1));
                break;
            case WindowFunction::CumeDist:
                v = Value::float_value(static_cast<double>(run.end()) / static_cast<double>(k));
                break;
            default: {
                // NTILE: the first k % n buckets take one row more.
                const auto rows = static_cast<std::int64_t>(k);
                const std::int64_t n = std::min(buckets, rows);
                const std::int64_t q = rows / n;
                const std::int64_t r = rows % n;
                const auto at = static_cast<std::int64_t>(i);
                const std::int64_t big = r * (q + 1);
                v = Value::integer(at < big ? at / (q + 1) + 1 : r + (at - big) / q + 1);
            }
        }
        st.out.set(part[i], std::move(v));
    }
    return ok_status();
}

Status offset_values(Partition part, CallState& st, Engine& engine, const Relation& rel,
                     const std::vector<std::size_t>& positions) {
    const auto k = static_cast<std::int64_t>(part.size());
    const bool lag = st.call.function == WindowFunction::Lag;
    for (std::int64_t i = 0; i < k; ++i) {
        if (Status within = engine.statement().budget.tick(); !within) return within;
        const std::size_t r = part[static_cast<std::size_t>(i)];
        const RowRef row = rel.rows[positions[r]];
        std::int64_t offset = 1;
        if (st.extra[0]) {
            auto n = extra_integer(engine, st, 0, row, lag ? "lag" : "lead");
            if (!n) return Error{n.error()};
            if (!*n) {
                st.out.set(r, Value::null());
                continue;
            }
            offset = std::clamp<std::int64_t>(**n, -k - 1, k + 1);
        }
        const std::int64_t target = lag ? i - offset : i + offset;
        if (target >= 0 && target < k) {
            st.out.set(r, st.arguments.values[part[static_cast<std::size_t>(target)]]);
        } else if (st.extra[1]) {
            auto d = st.extra[1]->eval_value(engine, row);
            if (!d) return Error{d.error()};
            st.out.set(r, std::move(*d));
        } else {
            st.out.set(r, Value::null());
        }
    }
    return ok_status();
}

Status framed_values(Partition part, PeerRun& run, CallState& st, Engine& engine,
                     const Relation& rel, const std::vector<std::size_t>& positions) {
    const WindowFrame frame = effective_frame(st.call.spec);
    const std::size_t k = part.size();
    SlidingAggregate agg(st.call, st.arguments, part);
    for (std::size_t i = 0; i < k; ++i) {
        if (Status within = engine.statement().budget.tick(); !within) return within;
        run.reach(i);
        const Bounds b = frame_bounds(frame, i, k, run);
        const std::size_t r = part[i];
        switch (st.call.function) {
            case WindowFunction::FirstValue:
                st.out.set(r, b.lo < b.hi ? st.arguments.values[part[b.lo]] : Value::null());
                break;
            case WindowFunction::LastValue:
                st.out.set(r, b.lo < b.hi ? st.arguments.values[part[b.hi - 1]] : Value::null());
                break;
            case WindowFunction::NthValue: {
                auto n = extra_integer(engine, st, 0, rel.rows[positions[r]], "nth_value");
                if (!n) return Error{n.error()};
                if (*n && **n <= 0) return Error{"argument of nth_value must be greater than zero"};
                const bool inside = *n && static_cast<std::uint64_t>(**n) <= b.hi - b.lo;
                st.out.set(
                    r, inside ? st.arguments.values[part[b.lo + static_cast<std::size_t>(**n) - 1]]
                              : Value::null());
                break;
            }
            default:
                if (auto s = agg.slide(b); !s) return s;
                st.out.set(r, agg.current());
        }
    }
    return ok_status();
}

// A window aggregate is announced as the aggregate over the same argument is.
std::optional<ValueType> window_aggregate_type(const WindowCall& call, const Relation& rel) {
    static constexpr std::pair<WindowFunction, AggregateKind> kAggregates[] = {
        {WindowFunction::Sum, AggregateKind::Sum},
        {WindowFunction::Avg, AggregateKind::Avg},
        {WindowFunction::Min, AggregateKind::Min},
        {WindowFunction::Max, AggregateKind::Max},
    };
    for (const auto& [function, kind] : kAggregates) {
        if (function != call.function || call.arguments.empty()) continue;
        AggregateCall aggregate;
        aggregate.kind = kind;
        aggregate.argument = call.arguments.front();
        return aggregate_result_type(aggregate, rel);
    }
    return std::nullopt;
}

ValueType column_type(const WindowCall& call, const WindowColumn& out,
                      const std::optional<RowExpression>& argument, const Relation& rel) {
    switch (call.function) {
        case WindowFunction::RowNumber:
        case WindowFunction::Rank:
        case WindowFunction::DenseRank:
        case WindowFunction::Count:
            return ValueType::BigInt;
        case WindowFunction::Ntile:
            return ValueType::Integer;
        case WindowFunction::PercentRank:
        case WindowFunction::CumeDist:
            return ValueType::DoublePrecision;
        default:
            break;
    }
    if (const auto declared = window_aggregate_type(call, rel)) return *declared;
    for (std::size_t r = 0; r < out.size(); ++r) {
        if (const CellView v = out.view(r); !v.is_null) return v.value_type;
    }
    if (argument && argument->column()) return rel.def.columns[*argument->column()].value_type;
    return ValueType::Text;
}

bool same_order_item(const OrderItem& a, const OrderItem& b) {
    return a.expression == b.expression && a.descending == b.descending &&
           a.nulls_first == b.nulls_first;
}

// Whether two definitions part and order the rows alike (their frames may differ).
bool same_partitioning(const WindowSpec& a, const WindowSpec& b) {
    return a.partition == b.partition && std::equal(a.order.begin(), a.order.end(), b.order.begin(),
                                                    b.order.end(), same_order_item);
}

// The partitionings made so far for a query's calls, so that calls over the same PARTITION BY
// and ORDER BY sort the rows once.
class PartitionCache {
  public:
    Result<const Partitioned*> get(Engine& engine, const WindowSpec& spec, const Relation& rel,
                                   const std::vector<std::size_t>& positions) {
        for (const auto& [made_for, parts] : made_) {
            if (same_partitioning(*made_for, spec)) return parts.get();
        }
        auto parts = partition_rows(engine, spec, rel, positions);
        if (!parts) return Error{parts.error()};
        made_.emplace_back(&spec, std::make_unique<Partitioned>(std::move(*parts)));
        return made_.back().second.get();
    }

  private:
    std::vector<std::pair<const WindowSpec*, std::unique_ptr<Partitioned>>> made_;
};

// Whether a function reads each argument value once, as it enters or leaves a frame.
bool reads_values_once(WindowFunction f) {
    return f == WindowFunction::Sum || f == WindowFunction::Avg || f == WindowFunction::Count;
}

// The rows of a window step: each kept row read in place, followed by its calls' values.
// Valid while the relation and the positions it reads are.
class WindowedRows final : public IndexedRows {
  public:
    WindowedRows(const Relation& rel, const std::vector<std::size_t>& positions)
        : rel_(rel), positions_(positions), base_width_(rel.def.columns.size()) {}

    WindowColumn& add_column() { return columns_.emplace_back(positions_.size()); }

    std::size_t width() const override { return base_width_ + columns_.size(); }

    CellView view(std::size_t row, std::size_t column) const override {
        if (column < base_width_) return rel_.rows[positions_[row]].view(column);
        column -= base_width_;
        return column < columns_.size() ? columns_[column].view(row) : CellView{};
    }

  private:
    const Relation& rel_;
    const std::vector<std::size_t>& positions_;
    std::size_t base_width_;
    std::deque<WindowColumn> columns_;  // a deque: a column stays put while the next is added
};

// One call's values, one per kept row, written to `out`; the type of its column.
Result<ValueType> compute_call(Engine& engine, const WindowCall& call, const Relation& rel,
                               const std::vector<std::size_t>& positions,
                               PartitionCache& partitionings, WindowColumn& out) {
    auto parts = partitionings.get(engine, call.spec, rel, positions);
    if (!parts) return Error{parts.error()};
    CallState st{call, **parts, {}, {}, out};
    std::optional<RowExpression> argument;
    const bool ranking_fn = call.function <= WindowFunction::Ntile;
    if (!call.star && !call.arguments.empty() && call.function != WindowFunction::Ntile) {
        auto e = RowExpression::compile(engine, call.arguments[0], rel);
        if (!e) return Error{e.error()};
        argument = std::move(*e);
        const auto column = argument->column();
        const bool read_once = column && reads_values_once(call.function);
        if (read_once && (*parts)->in_kept_order) {
            st.arguments.kept.emplace(KeptColumn{rel, positions, *column});
        } else if (read_once) {
            st.arguments.cells.emplace(positions.size());
            for (std::size_t i = 0; i < positions.size(); ++i) {
                st.arguments.cells->set(i, rel.rows[positions[i]].view(*column));
            }
        } else {
            st.arguments.values.reserve(positions.size());
            for (const std::size_t p : positions) {
                if (auto within = engine.statement().budget.tick(); !within) {
                    return Error{within.error()};
                }
                auto v = argument->eval_value(engine, rel.rows[p]);
                if (!v) return Error{v.error()};
                st.arguments.values.push_back(std::move(*v));
            }
        }
    }
    // NTILE's bucket count and the later arguments of LAG, LEAD and NTH_VALUE.
    const std::size_t first_extra = call.function == WindowFunction::Ntile ? 0 : 1;
    st.extra.resize(2);
    for (std::size_t a = first_extra; a < call.arguments.size(); ++a) {
        auto e = RowExpression::compile(engine, call.arguments[a], rel);
        if (!e) return Error{e.error()};
        st.extra[a - first_extra] = std::move(*e);
    }
    for (std::size_t p = 0; p < (*parts)->partition_count(); ++p) {
        const Partition part = (*parts)->partition(p);
        PeerRun run(part, **parts);
        Status s = ok_status();
        if (ranking_fn) {
            s = ranking(part, run, st, engine, rel, positions);
        } else if (call.function == WindowFunction::Lag || call.function == WindowFunction::Lead) {
            s = offset_values(part, st, engine, rel, positions);
        } else {
            s = framed_values(part, run, st, engine, rel, positions);
        }
        if (!s) return Error{s.error()};
    }
    return column_type(call, out, argument, rel);
}

}  // namespace

Result<Relation> compute_windows(Engine& engine, const std::vector<WindowCall>& calls,
                                 const Relation& rel, const std::vector<std::size_t>& positions) {
    if (positions.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Error{"too many rows for window functions"};
    }
    auto rows = std::make_shared<WindowedRows>(rel, positions);
    Relation out;
    out.def = rel.def;
    out.columns = rel.columns;
    out.joined = rel.joined;
    PartitionCache partitionings;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        auto type =
            compute_call(engine, calls[c], rel, positions, partitionings, rows->add_column());
        if (!type) return Error{type.error()};
        ColumnDef column;
        column.name = window_placeholder(c);
        column.value_type = *type;
        column.defined = true;
        out.def.columns.push_back(column);
        out.columns.push_back({{}, column.name});
    }
    out.rows.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        out.rows.emplace_back(*rows, static_cast<std::uint32_t>(i));
    }
    out.indexed.push_back(std::move(rows));
    return out;
}

}  // namespace kivdb
