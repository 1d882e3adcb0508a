// Rows ordered by word keys must come out exactly as the value comparison orders them (NULL
// placement, direction, ties in input order, LIMIT), and keys that words cannot stand for
// must be declined rather than ordered another way.
#include "query/integer_sort_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace kivdb::test {
namespace {

struct OrderCase {
    const char* what;
    // Value k of a row is the key that spec[k] orders, so every row is as wide as spec.
    std::vector<RowValues> rows;  // the key values of each row
    std::vector<SortKey> spec;
    // Without a value, every row is expected back.
    std::optional<std::size_t> limit;
    bool as_words;  // false: the keys must be declined
};

// Both helpers wrap a plain integer in a typed value. The type matters as much as the number:
// Value::integer(1) beside day(1) has to be declined, although both hold 1.
Value stamp(std::int64_t micros) { return Value::typed_int(micros, ValueType::TimestampTz); }
Value day(std::int64_t days) { return Value::typed_int(days, ValueType::Date); }

// The first flag is descending and the second puts NULLs first. These two constants pair them as
// PostgreSQL does by default: NULLs last when ascending, first when descending.
constexpr SortKey kAsc{false, false, std::nullopt};
constexpr SortKey kDesc{true, true, std::nullopt};
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(WordKeyOrder, MatchesValueOrderOrDeclines) {
    // In the first case rows 1, 2 and 4 share the stamp 9; their ids 4, 2 and 2 then give the
    // order 2, 4, 1, where rows 2 and 4 tie and keep input order. NULL takes a word at one end of
    // the range, so a real value at that end forces a decline, while kMin + 1 or kMax - 1 one step
    // inside still works. Numerics need one scale: 1.50 and 2 are held as 150 and 2, and comparing
    // those integers would reverse them.
    const OrderCase cases[] = {
        {"timestamptz descending, ties by id, first three",
         {{stamp(5), Value::integer(1)},
          {stamp(9), Value::integer(4)},
          {stamp(9), Value::integer(2)},
          {stamp(-3), Value::integer(3)},
          {stamp(9), Value::integer(2)}},
         {kDesc, kAsc},
         3,
         true},
        {"integer types together, NULLs last ascending",
         {{Value::integer(3)},
          {Value::null()},
          {Value::bigint(-8)},
          {Value::integer(kMin / 2)},
          {Value::null()},
          {Value::bigint(3)}},
         {kAsc},
         std::nullopt,
         true},
        {"descending puts NULLs first",
         {{Value::integer(-1)}, {Value::null()}, {Value::integer(7)}, {Value::integer(0)}},
         {kDesc},
         std::nullopt,
         true},
        {"dates with NULLS FIRST ascending",
         {{day(10)}, {Value::null()}, {day(-400)}, {day(10)}},
         {SortKey{false, true, std::nullopt}},
         std::nullopt,
         true},
        {"descending with NULLS LAST",
         {{Value::bigint(kMin + 1)}, {Value::null()}, {Value::bigint(kMax)}},
         {SortKey{true, false, std::nullopt}},
         2,
         true},
        {"equal keys keep their input order",
         {{Value::integer(1)}, {Value::integer(1)}, {Value::integer(0)}, {Value::integer(1)}},
         {kAsc},
         std::nullopt,
         true},
        {"the lowest value and NULLS FIRST share a word",
         {{Value::bigint(kMin)}, {Value::null()}},
         {SortKey{false, true, std::nullopt}},
         std::nullopt,
         false},
        {"the highest value and NULLS LAST share a word",
         {{Value::null()}, {Value::bigint(kMax)}},
         {kAsc},
         std::nullopt,
         false},
        {"texts order by their bytes",
         {{Value::text_value("b")}, {Value::text_value("a")}},
         {kAsc},
         std::nullopt,
         false},
        {"an integer beside a date", {{Value::integer(1)}, {day(1)}}, {kAsc}, std::nullopt, false},
        {"numerics of one scale, descending with NULLs first",
         {{Value::numeric_scaled(150, 2)},
          {Value::null()},
          {Value::numeric_scaled(-7, 2)},
          {Value::numeric_scaled(kMax - 1, 2)},
          {Value::numeric_scaled(150, 2)}},
         {kDesc},
         std::nullopt,
         true},
        {"numerics of different scales order by their numbers",
         {{Value::numeric_scaled(150, 2)}, {Value::numeric_scaled(2, 0)}},
         {kAsc},
         std::nullopt,
         false},
        {"a numeric too long for a word",
         {{Value::numeric_scaled(1, 0)}, {parse_value("123456789012345678901234567890", ValueType::Numeric)}},
         {kAsc},
         std::nullopt,
         false},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RowRef> rows(c.rows.begin(), c.rows.end());
        std::vector<std::size_t> positions(rows.size());
        // Every row takes part, in input order, which is the order that ties must keep.
        std::iota(positions.begin(), positions.end(), std::size_t{0});
        std::vector<std::size_t> columns(c.spec.size());
        // Key k is read from column k, since the rows hold nothing but their keys.
        std::iota(columns.begin(), columns.end(), std::size_t{0});
        StatementBudget budget;
        auto order = word_key_order(budget, rows, positions, columns, c.spec, c.limit);
        // The result has two layers: the outer one tells whether the call succeeded, the inner one
        // whether words could stand for the keys. A decline is therefore a successful call with an
        // empty inner value.
        ASSERT_TRUE(order);
        ASSERT_EQ(order->has_value(), c.as_words);
        // A declined case has no order to read, so it must leave before **order below.
        if (!c.as_words) continue;
        std::vector<std::size_t> expected = positions;
        // The value comparison is the reference. It sorts all positions and only then is cut to
        // the limit, so a limited word sort must pick the same leading rows, ties included.
        sort_rows(expected, c.rows, c.spec);
        // resize would pad with zeros if a limit exceeded the row count; the min prevents that.
        if (c.limit) expected.resize(std::min(*c.limit, expected.size()));
        EXPECT_EQ(**order, expected);
    }
}

TEST(RadixSortByWord, OrdersAsAStableSortDoes) {
    // Words differing in one byte, in high bytes only, in every byte; ties, one row, and rows
    // that read only some of the words and not in index order.
    const std::vector<std::vector<std::uint64_t>> cases = {
        {5, 3, 5, 1, 3, 3, 0, 255, 5},
        {std::uint64_t{1} << 63, 7, std::uint64_t{1} << 56, 7, (std::uint64_t{1} << 63) + 7},
        {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0xFEDCBA9876543210, 0, ~std::uint64_t{0}},
        {42},
    };
    for (const auto& words : cases) {
        std::vector<std::uint32_t> rows(words.size());
        std::iota(rows.begin(), rows.end(), std::uint32_t{0});
        // Reversed input makes stability visible: rows with equal words must come out with the
        // higher index first. In the first case rows 5, 4 and 1 all hold the word 3 and must stay
        // in that order, which sorting by index would break.
        std::reverse(rows.begin(), rows.end());
        // After the reversal the last entry is row 0, so its word must play no part in the result.
        // The single-row case keeps its only row.
        if (rows.size() > 2) rows.pop_back();
        std::vector<std::uint32_t> expected = rows;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
        radix_sort_by_word(rows, words);
        EXPECT_EQ(rows, expected) << words.size();
    }
}

}  // namespace
}  // namespace kivdb::test
