// Exact NUMERIC arithmetic: PostgreSQL's result scales, integer division between integers, and
// the cases left to the float path.
#include "expr/decimal_arith.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kivdb::expr {
namespace {

// Runs chains of exact decimal operations from a table of operand texts and the operators between
// them, and compares the resulting text digit for digit. An empty expected value means
// decimal_arith must decline the chain. A second test covers how numeric literals are normalised
// and cast.
struct Case {
    std::vector<std::string> values;
    std::vector<char> ops;
    std::optional<std::string> expected;
};

TEST(DecimalArith, ScalesAndRefusals) {
    const Case cases[] = {
        {{"12.50", "2"}, {'*'}, "25.00"},
        {{"1.5", "1"}, {'+'}, "2.5"},
        {{"0.1", "0.2"}, {'+'}, "0.3"},
        {{"1.50", "1.50"}, {'-'}, "0.00"},
        {{"2", "3", "1.5"}, {'+', '*'}, "6.5"},
        {{"1.25", "1.5"}, {'*'}, "1.875"},
        {{"-1.25", "1.5"}, {'*'}, "-1.875"},
        {{"999999999999999999", "999999999999999999", "999999999999999999"},
         {'*', '*'},
         "999999999999999997000000000000000002999999999999999999"},  // past 128 bits: GMP
        {{"7.0", "2"}, {'/'}, "3.5000000000000000"},
        {{"1.5", "0"}, {'%'}, "##ERR##division by zero"},
        {{"1.5", "abc"}, {'+'}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<DecimalOperand> operands;
        // The operand stores a pointer to the string, so the text must outlive the call. False
        // leaves it unmarked as an integer.
        for (const std::string& v : c.values) operands.push_back({&v, false});
        const auto got = decimal_arith(operands, c.ops);
        if (c.expected && c.expected->starts_with("##ERR##")) {
            // The result must exist before it is dereferenced below.
            ASSERT_TRUE(got) << c.values.front();
            EXPECT_NE(got->find("division by zero"), std::string::npos);
        } else {
            // Comparing optionals makes a refusal count: the abc row passes on an empty result
            // alone.
            EXPECT_EQ(got, c.expected) << c.values.front();
        }
    }
    // Integer operands divide as integers: 7 / 2 * 1.5 is 3 * 1.5.
    const std::string seven = "7", two = "2", half = "1.5";
    // Without the integer marks, 7 / 2 would be 3.5 and the product 5.25.
    EXPECT_EQ(decimal_arith({{&seven, true}, {&two, true}, {&half, false}}, {'/', '*'}), "4.5");
}

TEST(DecimalArith, LiteralsKeepTheirDigits) {
    EXPECT_EQ(numeric_literal_text("12.50"), "12.50");
    EXPECT_EQ(numeric_literal_text(".5"), "0.5");
    EXPECT_EQ(numeric_literal_text("007.25"), "7.25");
    EXPECT_EQ(numeric_literal_text("1.005"), "1.005");
    EXPECT_EQ(numeric_literal_text("1.5e3"), "1500");
    EXPECT_EQ(numeric_literal_text("."), std::nullopt);
    EXPECT_EQ(cast_to_numeric("2.345", "NUMERIC(5, 2)"), "2.35");
    // Rounding to two decimals gives 1000.00, whose four integer digits exceed the three this type
    // leaves.
    EXPECT_NE(cast_to_numeric("999.995", "NUMERIC(5,2)").find("numeric field overflow"),
              std::string::npos);
}

}  // namespace
}  // namespace kivdb::expr
