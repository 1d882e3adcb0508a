// KeySlots: hash collisions sifted by the row, the first row of a key kept, removal, growth and
// positions past 32 bits.
#include "schema/key_slots.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivdb::test {
namespace {

// A probe that accepts only `row`: the stand-in for asking a stored row for its key.
auto is_row(std::size_t row) {
    return [row](std::size_t candidate) { return candidate == row; };
}

TEST(KeySlots, KeysSharingHashBitsAreToldApartByTheirRows) {
    KeySlots slots;
    // The same low half of the hash (the part a slot keeps), different high halves.
    const std::uint64_t a = 0x1111'1111'0000'0042ULL;
    const std::uint64_t b = 0x2222'2222'0000'0042ULL;
    slots.insert(a, 3);
    slots.insert(b, 7);
    EXPECT_EQ(slots.find(a, is_row(3)), 3u);
    EXPECT_EQ(slots.find(b, is_row(7)), 7u);
    EXPECT_FALSE(slots.find(a, is_row(9)));
    slots.erase(a, 3);
    EXPECT_FALSE(slots.find(a, is_row(3)));
    EXPECT_EQ(slots.find(b, is_row(7)), 7u);
    EXPECT_EQ(slots.size(), 1u);
}

TEST(KeySlots, InsertFirstKeepsTheRowThatHoldsTheKeyAlready) {
    KeySlots slots;
    // Rows 3 and 5 hold one key, row 8 another whose hash shares the kept low half.
    const std::uint64_t key = 0x1111'1111'0000'0042ULL;
    const std::uint64_t other = 0x2222'2222'0000'0042ULL;
    const auto holds_key = [](std::size_t row) { return row == 3 || row == 5; };
    EXPECT_TRUE(slots.insert_first(key, 3, holds_key));
    EXPECT_FALSE(slots.insert_first(key, 5, holds_key));
    EXPECT_TRUE(slots.insert_first(other, 8, is_row(8)));
    EXPECT_EQ(slots.find(key, holds_key), 3u);
    EXPECT_EQ(slots.size(), 2u);
    // Once the holder's entry is gone, the next row of the key takes a slot again.
    slots.erase(key, 3);
    EXPECT_TRUE(slots.insert_first(key, 5, holds_key));
    EXPECT_EQ(slots.find(key, holds_key), 5u);
    EXPECT_EQ(slots.find(other, is_row(8)), 8u);
    EXPECT_EQ(slots.size(), 2u);
}

TEST(KeySlots, GrowsAndKeepsEveryEntryAcrossRemovals) {
    KeySlots slots;
    constexpr std::size_t kRows = 5000;
    for (std::size_t row = 0; row < kRows; ++row) slots.insert(row * 0x9e3779b97f4a7c15ULL, row);
    for (std::size_t row = 0; row < kRows; row += 2) slots.erase(row * 0x9e3779b97f4a7c15ULL, row);
    for (std::size_t row = kRows; row < 2 * kRows; ++row) {
        slots.insert(row * 0x9e3779b97f4a7c15ULL, row);
    }
    EXPECT_EQ(slots.size(), kRows / 2 + kRows);
    for (std::size_t row = 0; row < 2 * kRows; ++row) {
        const bool kept = row >= kRows || row % 2 == 1;
        EXPECT_EQ(slots.find(row * 0x9e3779b97f4a7c15ULL, is_row(row)).has_value(), kept) << row;
    }
}

TEST(KeySlots, PositionsPast32BitsMoveEveryEntryToWideSlots) {
    KeySlots slots;
    slots.reserve(100);
    const std::vector<std::size_t> rows = {0, 1, 0xFFFF'FFFDULL, 0xFFFF'FFFEULL,
                                           0xFFFF'FFFFULL, 0x1'0000'0005ULL};
    for (std::size_t i = 0; i < rows.size(); ++i) slots.insert(i * 0x51ED27ULL, rows[i]);
    KeySlots copy = slots;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(slots.find(i * 0x51ED27ULL, is_row(rows[i])), rows[i]);
        EXPECT_EQ(copy.find(i * 0x51ED27ULL, is_row(rows[i])), rows[i]);
    }
    slots.erase(4 * 0x51ED27ULL, rows[4]);
    EXPECT_FALSE(slots.find(4 * 0x51ED27ULL, is_row(rows[4])));
    EXPECT_EQ(slots.size(), rows.size() - 1);
    EXPECT_EQ(copy.size(), rows.size());
}

}  // namespace
}  // namespace kivdb::test
