// Word sort keys: typed payloads mapped to unsigned words that compare as the values do.
#include "query/integer_sort_keys.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/stoppable_sort.h"

namespace kivdb {

namespace {

// Orders rows by comparing small arrays of 64-bit words instead of values. word_key_order picks
// the order_by_words instantiation for the key count; that one asks a WordKeyColumn per key for
// each cell's word, adds the row's index and sorts the arrays. The columns carry state from cell
// to cell, so one cell that does not fit the earlier ones ends the attempt with an empty optional,
// which is not an error. radix_sort_by_word stands apart and sorts row indexes by words its caller
// has already made.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

bool is_integer_class(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt ||
           type == ValueType::Serial;
}

// Types that compare_typed orders by int_val when both sides have the type.
bool orders_by_payload(ValueType type) {
    return type == ValueType::Boolean || type == ValueType::Date || type == ValueType::Timestamp ||
           type == ValueType::TimestampTz || type == ValueType::Interval;
}

// A NUMERIC held as a 64-bit coefficient (a longer one, or NaN, is held as text): two of one
// scale compare as their coefficients do.
bool is_short_decimal(const CellView& cell) {
    return cell.value_type == ValueType::Numeric && cell.text.empty();
}

// The keys of one row followed by its index, so that equal keys keep the input order.
template <std::size_t W>
using Entry = std::array<std::uint64_t, W + 1>;

// `columns` and `spec` must each hold at least W entries, as both are indexed up to W without a
// check.
template <std::size_t W>
Result<std::optional<std::vector<std::size_t>>> order_by_words(
    StatementBudget& budget, const std::vector<RowRef>& rows,
    const std::vector<std::size_t>& positions, std::span<const std::size_t> columns,
    std::span<const SortKey> spec, std::optional<std::size_t> limit) {
    std::vector<WordKeyColumn> keys;
    for (const SortKey& key : spec) keys.emplace_back(key);
    std::vector<Entry<W>> entries;
    BudgetCharge charge(budget);
    const bool top = limit.has_value();
    // A full order knows its size now, so it is charged before the memory is reserved; a limited
    // one keeps at most `limit` entries.
    if (!top) {
        if (auto held = charge.add(positions.size() * sizeof(Entry<W>)); !held) {
            return Error{held.error()};
        }
        entries.reserve(positions.size());
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (auto within = budget.tick(); !within) return Error{within.error()};
        const RowRef row = rows[positions[i]];
        Entry<W> entry{};
        for (std::size_t k = 0; k < W; ++k) {
            const std::optional<std::uint64_t> word = keys[k].word(row.view(columns[k]));
            if (!word) return std::optional<std::vector<std::size_t>>{};
            entry[k] = *word;
        }
        // This is the index into `positions`, not the row number. Being unique, it also breaks
        // ties in the heap, which is not stable by itself.
        entry[W] = i;
        if (!top) {
            entries.push_back(entry);
            continue;
        }
        // A bounded max-heap of the best `limit` entries: its front is the worst kept.
        if (entries.size() < *limit) {
            entries.push_back(entry);
            std::push_heap(entries.begin(), entries.end());
        } else if (*limit > 0 && entry < entries.front()) {
            // With limit 2 and words 5, 3, 4, the 4 is below the front 5 and replaces it, leaving
            // 3 and 4. The test for a limit above 0 keeps front() off an empty vector.
            std::pop_heap(entries.begin(), entries.end());
            entries.back() = entry;
            std::push_heap(entries.begin(), entries.end());
        }
    }
    const auto before = [](const Entry<W>& a, const Entry<W>& b) { return a < b; };
    // A limited order needs this too, since a heap is not in sorted order.
    if (auto sorted = stable_sort_within(entries.begin(), entries.end(), before, budget); !sorted) {
        return Error{sorted.error()};
    }
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (const Entry<W>& entry : entries) order.push_back(static_cast<std::size_t>(entry[W]));
    return std::optional<std::vector<std::size_t>>{std::move(order)};
}

}  // namespace

std::optional<std::uint64_t> WordKeyColumn::word(const CellView& cell) {
    const std::uint64_t null_word =
        key_.nulls_first ? 0 : std::numeric_limits<std::uint64_t>::max();
    if (cell.is_null) {
        // A NULL and a value with the same word may arrive in either order, so each side records
        // itself and checks for the other.
        saw_null_ = true;
        if (saw_null_word_) return std::nullopt;
        return null_word;
    }
    const Payload payload = is_integer_class(cell.value_type)    ? Payload::Integer
                            : orders_by_payload(cell.value_type) ? Payload::SameType
                            : is_short_decimal(cell)             ? Payload::Decimal
                                                                 : Payload::Unknown;
    if (payload == Payload::Unknown) return std::nullopt;
    // The first non-NULL cell fixes what later ones must match. Decimals need one scale: 1.5 as 15
    // and 1.25 as 125 would compare the wrong way round.
    if (payload_ == Payload::Unknown) {
        payload_ = payload;
        type_ = cell.value_type;
        scale_ = cell.scale;
    } else if (payload != payload_ || (payload == Payload::SameType && cell.value_type != type_) ||
               (payload == Payload::Decimal && cell.scale != scale_)) {
        return std::nullopt;
    }
    // Flipping the sign bit puts negatives below positives as unsigned words: -1 becomes
    // 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
    std::uint64_t word = static_cast<std::uint64_t>(cell.int_val) ^ kSignBit;
    if (key_.descending) word = ~word;
    // Ascending with NULLs last, the largest 64-bit integer becomes all ones, the NULL word
    // itself.
    if (word == null_word) {
        saw_null_word_ = true;
        if (saw_null_) return std::nullopt;
    }
    return word;
}

Result<std::optional<std::vector<std::size_t>>> word_key_order(
    StatementBudget& budget, const std::vector<RowRef>& rows,
    const std::vector<std::size_t>& positions, std::span<const std::size_t> columns,
    std::span<const SortKey> spec, std::optional<std::size_t> limit) {
    // The entry width is a template argument, so each count needs its own case; no columns, or too
    // many, gives the empty optional.
    switch (columns.size()) {
        case 1:
            return order_by_words<1>(budget, rows, positions, columns, spec, limit);
        case 2:
            return order_by_words<2>(budget, rows, positions, columns, spec, limit);
        case 3:
            return order_by_words<3>(budget, rows, positions, columns, spec, limit);
        case kMaxWordKeys:
            return order_by_words<kMaxWordKeys>(budget, rows, positions, columns, spec, limit);
        default:
            return std::optional<std::vector<std::size_t>>{};
    }
}

void radix_sort_by_word(std::span<std::uint32_t> rows, std::span<const std::uint64_t> words) {
    using Keyed = std::pair<std::uint64_t, std::uint32_t>;
    std::vector<Keyed> from;
    from.reserve(rows.size());
    std::uint64_t some = 0;                                           // bits set in some word
    std::uint64_t every = std::numeric_limits<std::uint64_t>::max();  // bits set in every word
    for (const std::uint32_t r : rows) {
        from.emplace_back(words[r], r);
        some |= words[r];
        every &= words[r];
    }
    // Words 0x0102 and 0x0105 give 0x07 here, so only the lowest byte gets a pass. Without rows
    // this is 0 and no pass runs.
    const std::uint64_t differing = some & ~every;
    std::vector<Keyed> to(from.size());
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xFF) == 0) continue;
        // Counts go one slot up, so that after the running sum next[b] is where byte b starts:
        // bytes 2, 0, 2 give starts 0 for 0 and 1 for 2.
        std::array<std::size_t, 257> next{};
        for (const Keyed& k : from) ++next[((k.first >> shift) & 0xFF) + 1];
        for (std::size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
        // Going front to back keeps equal bytes in their order, which preserves the work of the
        // lower bytes' passes.
        for (const Keyed& k : from) to[next[(k.first >> shift) & 0xFF]++] = k;
        from.swap(to);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = from[i].second;
}

}  // namespace kivdb
