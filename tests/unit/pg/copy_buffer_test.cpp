// The buffer COPY FROM STDIN gathers its data in: growth keeps every byte in order.
#include "pg/copy_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace qorkiv::test {
namespace {

TEST(CopyBuffer, KeepsEveryByteAcrossGrowth) {
    CopyBuffer buffer;
    EXPECT_TRUE(buffer.append(""));
    EXPECT_EQ(buffer.size(), 0u);
    std::string expected;
    // Pieces of odd sizes that cross the first mapping's end and several doublings.
    for (int i = 0; i < 600; ++i) {
        const std::string piece(7'919 + i, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(buffer.append(piece));
        expected += piece;
    }
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_TRUE(buffer.view() == expected);

    CopyBuffer moved(std::move(buffer));
    EXPECT_TRUE(moved.view() == expected);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    ASSERT_TRUE(moved.append("again"));
    EXPECT_EQ(moved.view(), "again");
}

}  // namespace
}  // namespace qorkiv::test
