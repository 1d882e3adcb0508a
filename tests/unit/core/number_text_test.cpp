// Integer, float and NUMERIC literals and float text.
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivdb::test {
namespace {

TEST(NumberText, Int64Literals) {
    EXPECT_EQ(parse_int64_literal("42"), 42);
    EXPECT_EQ(parse_int64_literal("+42"), 42);
    EXPECT_EQ(parse_int64_literal("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_int64_literal("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(parse_int64_literal("000000000000000000000000012"), 12);
    for (const char* bad : {"9223372036854775808", "-9223372036854775809", "", "+", "-", " 1", "1 ",
                            "1.0", "--1", "+-1", "99999999999999999999999"}) {
        EXPECT_FALSE(parse_int64_literal(bad)) << bad;
    }
}

TEST(NumberText, FloatLiterals) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},          {"+2", 2.0},     {"-0.25", -0.25},  {"1e3", 1000.0},
        {"1E-2", 0.01},        {"5.", 5.0},     {".5", 0.5},       {"1e400", INFINITY},
        {"-1e400", -INFINITY}, {"1e-400", 0.0}, {"INF", INFINITY}, {"-infinity", -INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_float_literal(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(*parse_float_literal("NaN")));
    for (const char* bad :
         {"", ".", "e5", "1e", "1e+", "+-1", "0x10", " 1", "1 ", "abc", "1.2.3"}) {
        EXPECT_FALSE(parse_float_literal(bad)) << bad;
    }
}

TEST(NumberText, FloatText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1"},
        {0.1, "0.1"},
        {1.5e-7, "0.00000015"},
        {-0.0, "-0"},
        {1e21, "1000000000000000000000"},
        {NAN, "NaN"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {0.30000000000000004, "0.30000000000000004"},
        {-2.5, "-2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_to_text(c.value), c.text);
    EXPECT_EQ(float_to_text(5e-324).size(), 326u);
    EXPECT_EQ(float_to_text(1.7976931348623157e308).size(), 309u);
}

TEST(NumberText, FormatFloatAndNumeric) {
    EXPECT_EQ(format_float(-0.0), "0");
    EXPECT_EQ(format_float(3.0), "3");
    EXPECT_EQ(format_float(-3.5), "-3.5");
    EXPECT_EQ(format_float(9223372036854775808.0), "9223372036854775808");
    EXPECT_EQ(format_float(-9223372036854774784.0), "-9223372036854774784");
    EXPECT_EQ(format_float(NAN), "NaN");
    EXPECT_EQ(format_numeric(0, 2), "0.00");
    EXPECT_EQ(format_numeric(-1, 2), "-0.01");
    EXPECT_EQ(format_numeric(100, 2), "1.00");
    EXPECT_EQ(format_numeric(5, 3), "0.005");
    EXPECT_EQ(format_numeric(-7, 0), "-7");
    EXPECT_EQ(format_numeric(45, 2), "0.45");
    EXPECT_EQ(format_numeric(3645000000000000000, 16), "364.5000000000000000");
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::min(), 20),
              "-0.09223372036854775808");
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::max(), 2), "92233720368547758.07");
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::min(), 19), "-0.9223372036854775808");
}

TEST(NumberText, ExpressionFloatTexts) {
    EXPECT_EQ(float_to_text_unsigned_zero(-0.0), "0");
    EXPECT_EQ(float_to_text_unsigned_zero(-2.5), "-2.5");
    const struct {
        double value;
        const char* two_decimals;
        const char* formatted;
    } cases[] = {
        {1.0, "1.00", "1"},
        {-0.005, "-0.01", "-0.01"},
        {2.675, "2.67", "2.67"},  // the double just below 2.675: no decimal rounding up
        {-3.0, "-3.00", "-3"},
        {NAN, "NaN", "NaN"},
        {-INFINITY, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_two_decimal_text(c.value), c.two_decimals) << c.value;
        EXPECT_EQ(format_float_two_decimals(c.value), c.formatted) << c.value;
    }
    EXPECT_EQ(float_two_decimal_text(1e300).size(), 304u);  // fixed notation, never an exponent
}

}  // namespace
}  // namespace kivdb::test
