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
    // These digits are accepted only with the minus sign: without it they are one past the maximum
    // and stand first among the refused texts below.
    EXPECT_EQ(parse_int64_literal("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_int64_literal("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    // Leading zeros do not count towards the length, so a literal with more digits than any 64-bit
    // number can still be read.
    EXPECT_EQ(parse_int64_literal("000000000000000000000000012"), 12);
    // Numbers out of range are refused rather than wrapped or clamped, and spaces are not trimmed
    // here.
    for (const char* bad : {"9223372036854775808", "-9223372036854775809", "", "+", "-", " 1", "1 ",
                            "1.0", "--1", "+-1", "99999999999999999999999"}) {
        EXPECT_FALSE(parse_int64_literal(bad)) << bad;
    }
}

TEST(NumberText, FloatLiterals) {
    // A size beyond a double is no error: 1e400 reads as infinity and 1e-400 as zero. Digits may
    // be missing on one side of the point, but not on both.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},          {"+2", 2.0},     {"-0.25", -0.25},  {"1e3", 1000.0},
        {"1E-2", 0.01},        {"5.", 5.0},     {".5", 0.5},       {"1e400", INFINITY},
        {"-1e400", -INFINITY}, {"1e-400", 0.0}, {"INF", INFINITY}, {"-infinity", -INFINITY},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_float_literal(c.text), c.value) << c.text;
    // NaN is unequal even to itself, so it cannot stand in the table, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*parse_float_literal("NaN")));
    for (const char* bad :
         {"", ".", "e5", "1e", "1e+", "+-1", "0x10", " 1", "1 ", "abc", "1.2.3"}) {
        EXPECT_FALSE(parse_float_literal(bad)) << bad;
    }
}

TEST(NumberText, FloatText) {
    // The text is always positional, with the fewest digits that read back to the same double, and
    // negative zero keeps its sign.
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
    // "0." and 323 zeros before the 5 make 2 + 323 + 1 = 326 characters. The largest double below
    // has 309 digits and no point.
    EXPECT_EQ(float_to_text(5e-324).size(), 326u);
    EXPECT_EQ(float_to_text(1.7976931348623157e308).size(), 309u);
}

TEST(NumberText, FormatFloatAndNumeric) {
    // Unlike float_to_text, this form drops the sign of zero.
    EXPECT_EQ(format_float(-0.0), "0");
    EXPECT_EQ(format_float(3.0), "3");
    EXPECT_EQ(format_float(-3.5), "-3.5");
    // This is 2^63, one past the largest 64-bit integer, so whole floats cannot all be printed by
    // way of one. The next value is the closest double to zero from -2^63 and still fits.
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
    // The smallest coefficient cannot be negated in 64 bits. It has 19 digits, so scale 20 needs
    // one zero after the point, and scale 19 further down needs none.
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::min(), 20),
              "-0.09223372036854775808");
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::max(), 2), "92233720368547758.07");
    EXPECT_EQ(format_numeric(std::numeric_limits<std::int64_t>::min(), 19), "-0.9223372036854775808");
}

TEST(NumberText, ExpressionFloatTexts) {
    EXPECT_EQ(float_to_text_unsigned_zero(-0.0), "0");
    EXPECT_EQ(float_to_text_unsigned_zero(-2.5), "-2.5");
}

// PostgreSQL 15's float8 and float4 output for the same values.
TEST(NumberText, FloatOutputAsPostgres) {
    // The exponent form starts at 1e15 for float8 but already at 1e6 for float4; both use it below
    // 0.0001. Digits are the fewest that identify the value in its own width, so a third has 16
    // digits in one and 8 in the other. 1e301 is beyond float4 and shows as Infinity.
    const struct {
        double value;
        const char* float8;
        const char* float4;
    } cases[] = {
        {0.1 + 0.2, "0.30000000000000004", "0.3"},
        {2.5, "2.5", "2.5"},
        {25.0, "25", "25"},
        {1e15, "1e+15", "1e+15"},
        {1e14, "100000000000000", "1e+14"},
        {123456.7, "123456.7", "123456.7"},
        {1234567.0, "1234567", "1.234567e+06"},
        {1e6, "1000000", "1e+06"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-05", "1e-05"},
        {-1.5e-7, "-1.5e-07", "-1.5e-07"},
        {1e300 * 10, "1e+301", "Infinity"},
        {-0.0, "-0", "-0"},
        {1.0 / 3, "0.3333333333333333", "0.33333334"},
        {INFINITY, "Infinity", "Infinity"},
        {-INFINITY, "-Infinity", "-Infinity"},
        {NAN, "NaN", "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float8_text(c.value), c.float8) << c.value;
        EXPECT_EQ(float4_text(c.value), c.float4) << c.value;
    }
}

// Keys compare floats positionally, so an exponent-form result text must turn into exactly the
// positional text of the same shortest digits, and anything else must be left alone.
TEST(NumberText, ScientificAsPositional) {
    // Accepted are one digit before the point, at least one after it if there is a point, and a
    // signed exponent, so "12e+5", "1.e+5" and "1e5" are left alone. "1e+999" has the right form
    // but no double is that large. Digits are filled up with zeros: 17 digits at e+30 get 14
    // zeros, not the exact binary value.
    const struct {
        const char* text;
        const char* positional;  // nullptr: not a float's exponent form
    } cases[] = {
        {"1e+15", "1000000000000000"},
        {"-1.5e-07", "-0.00000015"},
        {"1.2676506002282294e+30", "1267650600228229400000000000000"},
        {"3.4e+38", "340000000000000000000000000000000000000"},
        {"1.5e+00", "1.5"},
        {"1e+999", nullptr},
        {"1e+99999999999", nullptr},
        {"1.e+5", nullptr},
        {"e+5", nullptr},
        {"12e+5", nullptr},
        {"1e5", nullptr},
        {"Infinity", nullptr},
        {"1.5", nullptr},
        {"abc", nullptr},
    };
    for (const auto& c : cases) {
        const auto positional = scientific_as_positional(c.text);
        if (c.positional == nullptr) {
            EXPECT_FALSE(positional.has_value()) << c.text;
        } else {
            // The fallback "-" equals no expected text, so a conversion that is wrongly declined
            // fails here.
            EXPECT_EQ(positional.value_or("-"), c.positional) << c.text;
        }
    }
    EXPECT_EQ(float8_positional_text(1e20), "100000000000000000000");
    EXPECT_EQ(float4_positional_text(3.4e38), "340000000000000000000000000000000000000");
    // The digits must be chosen at float width: the float nearest 0.1, printed as a double, would
    // show 0.10000000149011612.
    EXPECT_EQ(float4_positional_text(0.1), "0.1");
}

}  // namespace
}  // namespace kivdb::test
