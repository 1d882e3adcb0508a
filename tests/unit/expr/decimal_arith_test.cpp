// Exact NUMERIC arithmetic: PostgreSQL's scales up to two decimals, rounding, and the cases
// left to the float path.
#include "expr/decimal_arith.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kivdb::expr {
namespace {

struct Case {
    std::vector<std::string> values;
    std::vector<char> ops;
    std::optional<std::string> expected;
};

TEST(DecimalArith, ScalesRoundingAndRefusals) {
    const Case cases[] = {
        {{"12.50", "2"}, {'*'}, "25.00"},
        {{"1.5", "1"}, {'+'}, "2.5"},
        {{"0.1", "0.2"}, {'+'}, "0.3"},
        {{"1.50", "1.50"}, {'-'}, "0.00"},
        {{"2", "3", "1.5"}, {'+', '*'}, "6.5"},
        {{"1.25", "1.5"}, {'*'}, "1.88"},
        {{"-1.25", "1.5"}, {'*'}, "-1.88"},
        {{"-0.5", "0.25"}, {'+'}, "-0.25"},
        {{"999999999999999999", "999999999999999999", "999999999999999999"},
         {'*', '*'},
         std::nullopt},                       // leaves 128 bits
        {{"7.0", "2"}, {'/'}, std::nullopt},  // division stays a float
        {{"1e3", "2"}, {'+'}, std::nullopt},  // exponent form
        {{"1.5", "abc"}, {'+'}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimal_arith(c.values, c.ops), c.expected) << c.values.front();
    }
}

TEST(DecimalArith, LiteralsKeepTheirScaleUpToTwo) {
    EXPECT_EQ(numeric_literal_text("1.5"), "1.5");
    EXPECT_EQ(numeric_literal_text("12.50"), "12.50");
    EXPECT_EQ(numeric_literal_text(".5"), "0.5");
    EXPECT_EQ(numeric_literal_text("007.25"), "7.25");
    EXPECT_EQ(numeric_literal_text("1.005"), "1.01");
    EXPECT_EQ(numeric_literal_text("5."), "5");
    EXPECT_EQ(numeric_literal_text("1e3"), std::nullopt);
    EXPECT_EQ(numeric_literal_text("."), std::nullopt);
}

}  // namespace
}  // namespace kivdb::expr
