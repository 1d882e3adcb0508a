// Row ordering: typed comparison of sort keys and the OFFSET / LIMIT window.
#include "query/ordering.h"

#include <algorithm>
#include <optional>

#include "core/decimal.h"
#include "core/float_order.h"
#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/stoppable_sort.h"
#include "core/text_util.h"
#include "expr/array_order.h"
#include "expr/functions/json_value.h"

namespace kivdb {

namespace {

// Decides which of two rows comes first and cuts the ordered rows to a window. Values are classed
// by type to pick a comparison; compare_with_key adds NULL placement and direction on top, and the
// full sorts and the bounded heap of TopRows all compare key by key through it, so they agree on
// the order. Rows travel as indexes while their keys stay in place or in the heap. values_key_text
// is apart from this: it serves equality, not order.
enum class NumberClass : std::uint8_t { None, Integer, Exact, Float };

NumberClass number_class(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return NumberClass::Integer;
        case ValueType::Numeric:
            return NumberClass::Exact;
        case ValueType::Real:
        case ValueType::DoublePrecision:
            return NumberClass::Float;
        default:
            return NumberClass::None;
    }
}

// Meant for a class other than None, which would fall to the default and read float_val.
double as_double(const Value& v, NumberClass c) {
    switch (c) {
        case NumberClass::Integer:
            return static_cast<double>(v.int_val);
        case NumberClass::Exact:
            return numeric_double(v);
        default:
            return v.float_val;
    }
}

template <typename T>
int three_way(T a, T b) {
    // NaN would come out equal to everything here, so floats go to compare_floats instead.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// jsonb's own order when both sides read as jsonb (a jsonb against an untyped text takes the
// text as jsonb, as PostgreSQL does with a literal); nullopt when either is no jsonb text.
std::optional<int> jsonb_order(const Value& a, const Value& b) {
    if (a.value_type != ValueType::Jsonb && b.value_type != ValueType::Jsonb) return std::nullopt;
    if (!is_text_type(a.value_type) || !is_text_type(b.value_type)) return std::nullopt;
    Result<fn::JsonValue> left = fn::parse_jsonb(a.text);
    // A text that does not parse raises no error: compare_typed goes on to compare the two as
    // plain text.
    if (!left) return std::nullopt;
    Result<fn::JsonValue> right = fn::parse_jsonb(b.text);
    if (!right) return std::nullopt;
    return fn::compare_jsonb(*left, *right);
}

// Two arrays element by element; texts that are no arrays as compare_typed orders them.
int array_order(const Value& a, const Value& b, ValueType element) {
    const Result<int> order = expr::compare_arrays(value_to_text(a), value_to_text(b), element);
    return order ? *order : compare_typed(a, b);
}

}  // namespace

Value value_from_text(std::string_view text) {
    if (is_null_cell(text)) return Value::null();
    // Integers are tried before floats, so 42 becomes a BIGINT and only what fails here, such as
    // 4.2, can become a float.
    if (auto i = parse_int64_literal(text)) return Value::bigint(*i);
    // The first byte is checked so that words a float parser might accept, such as nan or
    // infinity, stay text.
    if (!text.empty() && (is_ascii_digit(text.front()) || text.front() == '-' ||
                          text.front() == '.' || text.front() == '+')) {
        if (auto f = parse_float_literal(text)) return Value::float_value(*f);
    }
    if (text == "t" || text == "true") return Value::boolean(true);
    if (text == "f" || text == "false") return Value::boolean(false);
    return Value::text_value(std::string(text));
}

int compare_typed(const Value& a, const Value& b) {
    const NumberClass ca = number_class(a.value_type);
    const NumberClass cb = number_class(b.value_type);
    if (ca != NumberClass::None && cb != NumberClass::None) {
        if (ca == NumberClass::Integer && cb == NumberClass::Integer) {
            // Compared as integers, not doubles: 9007199254740993 and 9007199254740992 would be
            // equal once converted to double.
            return three_way(a.int_val, b.int_val);
        }
        if (ca != NumberClass::Float && cb != NumberClass::Float)
            return compare_numeric_values(a, b);
        // One float side is enough to bring both to double; an integer against a NUMERIC has
        // already been compared above.
        return compare_floats(as_double(a, ca), as_double(b, cb));
    }
    // Floats and NUMERIC have returned by now, so the types left here are ordered by int_val,
    // BOOLEAN for example.
    if (a.value_type == b.value_type && !is_text_type(a.value_type)) {
        return three_way(a.int_val, b.int_val);
    }
    if (a.value_type == ValueType::TimeTz && b.value_type == ValueType::TimeTz) {
        return compare_values(a, b, ValueType::TimeTz);
    }
    if (const auto jsonb = jsonb_order(a, b)) return *jsonb;
    const std::string x = value_to_text(a);
    const std::string y = value_to_text(b);
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

int compare_with_key(const Value& a, const Value& b, const SortKey& key) {
    if (a.is_null || b.is_null) {
        // Two NULLs are equal, so the next key decides between the rows.
        if (a.is_null && b.is_null) return 0;
        // Direction is not applied, since nulls_first already accounts for it. With nulls_first
        // false and only b NULL, false == false gives -1 and a comes first.
        return (a.is_null == key.nulls_first) ? -1 : 1;
    }
    const int c = key.array_element ? array_order(a, b, *key.array_element) : compare_typed(a, b);
    return key.descending ? -c : c;
}

std::string values_key_text(std::span<const Value> values) {
    std::string key;
    // Length-prefixed texts: no text, of any content, can spell another list or a NULL.
    for (const auto& v : values) {
        if (v.is_null) {
            // A length begins with a digit, so N cannot be taken for the start of a text.
            key += 'N';
            continue;
        }
        // Equal values written apart key alike, as they compare equal: the jsonb documents
        // {"a": 1} and {"a": 1.0}, the NUMERICs 1 and 1.0.
        const std::string text = v.value_type == ValueType::Jsonb     ? fn::jsonb_key_text(v.text)
                                 : v.value_type == ValueType::Numeric ? normalised_numeric_text(v)
                                                                      : value_to_text(v);
        // The lists (ab, c) and (a, bc) give 2:ab1:c and 1:a2:bc, where plain joining would make
        // both abc. An empty text gives 0: and so differs from NULL.
        key += std::to_string(text.size());
        key += ':';
        key += text;
    }
    return key;
}

namespace {

// Whether row x's keys come before row y's.
struct RowKeysBefore {
    // Held by reference, so keys and spec must outlive the sort, and each row needs at least as
    // many keys as the spec has.
    const std::vector<std::vector<Value>>& keys;
    std::span<const SortKey> spec;

    bool operator()(std::size_t x, std::size_t y) const {
        for (std::size_t k = 0; k < spec.size(); ++k) {
            const int c = compare_with_key(keys[x][k], keys[y][k], spec[k]);
            if (c != 0) return c < 0;
        }
        // Equal rows must answer false both ways, as the sort needs a strict order; the stable
        // sort then keeps them in input order.
        return false;
    }
};

}  // namespace

void sort_rows(std::vector<std::size_t>& order, const std::vector<std::vector<Value>>& keys,
               std::span<const SortKey> spec) {
    std::stable_sort(order.begin(), order.end(), RowKeysBefore{keys, spec});
}

Status sort_rows(std::vector<std::size_t>& order, const std::vector<std::vector<Value>>& keys,
                 std::span<const SortKey> spec, StatementBudget& budget) {
    return stable_sort_within(order.begin(), order.end(), RowKeysBefore{keys, spec}, budget);
}

bool TopRows::before(const Entry& a, const Entry& b) const {
    for (std::size_t k = 0; k < spec_.size(); ++k) {
        const int c = compare_with_key(a.keys[k], b.keys[k], spec_[k]);
        if (c != 0) return c < 0;
    }
    // The row number breaks ties, so no two rows offered under different numbers are equal and the
    // heap reproduces the stable order.
    return a.row < b.row;
}

void TopRows::offer(std::size_t row, std::vector<Value> keys) {
    // With k = 0 the heap stays empty, and reading its front below would be undefined.
    if (k_ == 0) return;
    // The standard heap keeps its greatest element at the front; with `before` as less-than, that
    // is the row that comes last.
    const auto worse = [this](const Entry& a, const Entry& b) { return before(a, b); };
    Entry entry{row, std::move(keys)};
    if (heap_.size() < k_) {
        heap_.push_back(std::move(entry));
        std::push_heap(heap_.begin(), heap_.end(), worse);
        return;
    }
    // A row that does not beat the worst kept one is dropped after this single comparison. With k
    // = 2 and ascending keys 5, 3, 4, the 4 comes before 5 and replaces it, leaving 3 and 4.
    if (!before(entry, heap_.front())) return;
    // Moves the worst row to the back, where the new one overwrites it; the push then restores the
    // heap.
    std::pop_heap(heap_.begin(), heap_.end(), worse);
    heap_.back() = std::move(entry);
    std::push_heap(heap_.begin(), heap_.end(), worse);
}

std::vector<std::size_t> TopRows::take_sorted() {
    // A plain sort is enough, because `before` leaves no ties between different row numbers.
    std::sort(heap_.begin(), heap_.end(),
              [this](const Entry& a, const Entry& b) { return before(a, b); });
    std::vector<std::size_t> rows;
    rows.reserve(heap_.size());
    for (const Entry& e : heap_) rows.push_back(e.row);
    heap_.clear();
    return rows;
}

RowWindow row_window(std::size_t n, std::uint64_t offset, std::uint64_t limit) {
    RowWindow w;
    // An offset past the end is cut to n, so the subtraction below cannot wrap.
    w.begin = static_cast<std::size_t>(std::min<std::uint64_t>(offset, n));
    const std::uint64_t room = n - w.begin;
    // The limit is cut to the rows left instead of being added to the offset, which could
    // overflow. For n = 10, offset 8 and limit 5, the room is 2 and the window is [8, 10).
    w.end = w.begin + static_cast<std::size_t>(std::min<std::uint64_t>(limit, room));
    return w;
}

}  // namespace kivdb
