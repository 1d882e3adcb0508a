// Math, rounding and random functions: exact decimals, domain errors and 64-bit edges.
#include <cmath>

#include "core/number_text.h"
#include "function_cases.h"

namespace kivdb::test {
namespace {

// MOD and DIV truncate toward zero, so the remainder takes the sign of the dividend: -7 = 3 * -2 -
// 1 gives -1, and DIV(-7, 2) is -3, where rounding down would give -4. GREATEST and LEAST skip
// NULL arguments and give NULL only when nothing else is left, while SQRT and MOD turn a NULL
// argument into NULL.
TEST(MathFunctions, Values) {
    // Expected results are texts, so digits and trailing zeros count: POWER(2, 0.5) ends in 0 and
    // SQRT(2) in 1, though both stand for the same root. LOG with one argument uses base 10; with
    // two, the base comes first, so LOG(2, 8) is 3.
    expect_values({
        {"SIGN(-0.5)", "-1"},
        {"SIGN(0)", "0"},
        {"SIGN(3)", "1"},
        {"MOD(-7, 3)", "-1"},
        {"MOD(7, -3)", "1"},
        {"MOD(7.5, 2)", "1.5"},
        {"DIV(-7, 2)", "-3"},
        {"DIV(7.5, 2)", "3"},
        {"POWER(2, 10)", "1024"},
        {"POWER(2, -1)", "0.5"},
        {"POWER(0, 0)", "1"},
        {"POWER(2, 0.5)", "1.4142135623730950"},
        {"POWER(2, 100)", "1.2676506002282294e+30"},
        {"SQRT(2)", "1.4142135623730951"},
        {"CBRT(-8)", "-2"},
        {"EXP(0)", "1"},
        {"LN(1)", "0"},
        {"LOG(100)", "2"},
        {"LOG(2, 8)", "3.0000000000000000"},
        {"PI()", "3.141592653589793"},
        {"DEGREES(PI())", "180"},
        {"RADIANS(180)", "3.141592653589793"},
        {"ATAN2(1, 1)", "0.7853981633974483"},
        {"COS(0)", "1"},
        {"FACTORIAL(5)", "120"},
        {"FACTORIAL(0)", "1"},
        {"FACTORIAL(20)", "2432902008176640000"},
        {"GREATEST(1, 2.5, 2)", "2.5"},
        {"GREATEST(3, 7)", "7"},
        {"GREATEST(1, NULL, 3)", "3"},
        {"LEAST(10, 9, 100)", "9"},
        {"GREATEST('a', 'b')", "b"},
        {"LEAST(NULL, NULL)", "NULL"},
        {"SQRT(NULL)", "NULL"},
        {"MOD(7, NULL)", "NULL"},
        {"SETSEED(0.5)", ""},
    });
}

// Integer edges never overflow: the smallest 64-bit integer in MOD and DIV; a factorial past
// 64 bits goes on as NUMERIC.
TEST(MathFunctions, SixtyFourBitEdges) {
    // The hardware division of the smallest integer by -1 overflows even when only the remainder
    // is wanted, so MOD has to answer 0 without relying on it. 20! is the last factorial that fits
    // in 64 bits; 21! is the first that needs the wider type.
    expect_values({{"MOD(-9223372036854775808, -1)", "0"},
                   {"MOD(9223372036854775807, 2)", "1"},
                   {"DIV(9223372036854775807, -1)", "-9223372036854775807"},
                   {"FACTORIAL(21)", "51090942171709440000"}});
    // The quotient would be 9223372036854775808, one more than the largest 64-bit integer, so DIV
    // must report an error for the very operands for which MOD has an answer.
    expect_errors({{"DIV(-9223372036854775808, -1)", "bigint out of range"}});
}

TEST(MathFunctions, DomainErrors) {
    // LOG(1, 8) fails as a division because the logarithm of the base, ln 1, is 0 and ends up as
    // the divisor. POWER(10, 400) and EXP(1000) both pass the largest double, about 1.8e308, and
    // must be errors rather than infinity. Text that is no number is refused as bad input before
    // the domain of the function matters.
    expect_errors({
        {"MOD(7, 0)", "division by zero"},
        {"DIV(1, 0)", "division by zero"},
        {"SQRT(-1)", "cannot take square root of a negative number"},
        {"LN(0)", "cannot take logarithm of zero"},
        {"LOG(-1)", "cannot take logarithm of a negative number"},
        {"LOG(1, 8)", "division by zero"},
        {"POWER(-8, 0.5)", "complex result"},
        {"POWER(0, -1)", "zero raised to a negative power is undefined"},
        {"POWER(10, 400)", "value out of range: overflow"},
        {"EXP(1000)", "value out of range: overflow"},
        {"SIGN('abc')", "invalid input syntax for type double precision: \"abc\""},
        {"SQRT('x')", "invalid input syntax"},
        {"FACTORIAL(-5)", "factorial of a negative number"},
        {"ASIN(2)", "input is out of range"},
        {"SETSEED(2)", "out of allowed range"},
    });
}

// Halves round away from zero on the decimal digits: 2.5 gives 3, -2.5 gives -3, and 2.675 at two
// places gives 2.68, where binary floating point, holding slightly less than 2.675, would give
// 2.67. A negative place count rounds left of the point, so 1250 at -2 becomes 1300. A positive
// count also fixes the written scale, which is why 2 becomes 2.00, and a result of zero loses its
// minus sign.
TEST(RoundingFunctions, ExactDecimals) {
    // The expected text for TRUNC(1e300), a 1 and 300 zeros, is a temporary string. Its c_str()
    // pointer lives only until this whole call ends, so it must not be kept for later use.
    expect_values({
        {"ROUND(3.14159, 2)", "3.14"},
        {"ROUND(3.14159, 3)", "3.142"},
        {"ROUND(2.5)", "3"},
        {"ROUND(-2.5)", "-3"},
        {"ROUND(2.675, 2)", "2.68"},
        {"ROUND(1234.5, -2)", "1200"},
        {"ROUND(1250, -2)", "1300"},
        {"ROUND(2, 2)", "2.00"},
        {"ROUND(-0.4)", "0"},
        {"ROUND(9.99, 1)", "10.0"},
        {"ROUND(0.5, -3)", "0"},
        {"ROUND(99999999999999999999.5)", "100000000000000000000"},
        {"ROUND(1.5e3, 1)", "1500.0"},
        {"ROUND('nan')", "NaN"},
        {"ROUND(NULL, 2)", "NULL"},
        {"TRUNC(3.14159, 2)", "3.14"},
        {"TRUNC(-3.7)", "-3"},
        {"TRUNC(1e300)", std::string(1, '1').append(300, '0').c_str()},
        {"CEIL(1.2)", "2"},
        {"CEIL(-1.2)", "-1"},
        {"CEILING(2)", "2"},
        {"FLOOR(-1.2)", "-2"},
        {"FLOOR(1.8)", "1"},
        {"CEIL(1e20)", "100000000000000000000"},
        {"ABS(-5)", "5"},
        {"ABS(-2.50)", "2.50"},
        {"ABS(3)", "3"},
        {"ABS('-inf')", "Infinity"},
        {"ABS(NULL)", "NULL"},
    });
    // The 64-bit range has one more negative value than positive ones, so the smallest integer has
    // no absolute value that fits.
    expect_errors({{"ABS(-9223372036854775808)", "bigint out of range"},
                   {"ROUND('x', 2)", "invalid input syntax for type numeric"},
                   {"ABS('abc')", "invalid input syntax for type numeric"}});
}

// A huge number of places is capped rather than building an enormous text.
TEST(RoundingFunctions, PlacesAreCapped) {
    // The 1002 characters are the digit 1, the point and 1000 decimals, which puts the cap at 1000
    // places.
    EXPECT_EQ(eval_alone("ROUND(1.5, 2000000000)").size(), 1002U);
    // Rounding to a unit vastly larger than the value leaves zero, and the capped negative count
    // must still give that.
    EXPECT_EQ(eval_alone("ROUND(1.5, -2000000000)"), "0");
}

// Results differ from call to call, so these checks cover ranges, lengths and alphabets, and
// compare exact text only where a single answer is possible.
TEST(RandomFunctions, RangesAndAlphabets) {
    for (int i = 0; i < 20; ++i) {
        const double r = *parse_float_literal(eval_alone("RANDOM()"));
        // RANDOM() is half-open: 0 may occur, 1 may not.
        EXPECT_TRUE(r >= 0 && r < 1) << r;
        // Both ends are accepted for VALUE, unlike RANDOM(), so a result equal to the upper bound
        // does not fail the test.
        const double v = *parse_float_literal(eval_alone("DBMS_RANDOM.VALUE"));
        EXPECT_TRUE(v >= 0 && v <= 1) << v;
        const double w = *parse_float_literal(eval_alone("DBMS_RANDOM.VALUE(5, 10)"));
        EXPECT_TRUE(w >= 5 && w <= 10) << w;
    }
    // Equal bounds leave one possible value, which lets the test pin the written form with its two
    // decimals.
    EXPECT_EQ(eval_alone("DBMS_RANDOM.VALUE(5, 5)"), "5.00");
    // A length of zero is a valid request and gives empty text, not NULL or an error.
    EXPECT_EQ(eval_alone("DBMS_RANDOM.STRING('L', 0)"), "");
    const std::string upper = eval_alone("DBMS_RANDOM.STRING('U', 50)");
    EXPECT_EQ(upper.size(), 50U);
    // find_first_not_of returns npos when no character falls outside the given set, so this one
    // check covers the whole string.
    EXPECT_EQ(upper.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    const std::string lower = eval_alone("DBMS_RANDOM.STRING('l', 50)");
    EXPECT_EQ(lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    // Two calls drawing 40 characters from 62 never agree unless the generator repeats.
    EXPECT_NE(eval_alone("DBMS_RANDOM.STRING('X', 40)"), eval_alone("DBMS_RANDOM.STRING('X', 40)"));
    EXPECT_NE(eval_alone("RANDOM()"), eval_alone("RANDOM()"));
    expect_errors({{"DBMS_RANDOM.STRING('U', 200000000)", "requested length too large"}});
}

// The dot product is 4 + 10 + 18 = 32 and the distance is the root of 9 + 16, which is 5. A zero
// vector has no direction, so its cosine is set to 0 instead of dividing by a zero length. Vectors
// of different sizes, empty vectors and a missing argument give NULL, not an error.
TEST(VectorFunctions, SixDecimals) {
    expect_values({
        {"KIV_VECTOR_DOT('[1,2,3]', '[4,5,6]')", "32.000000"},
        {"KIV_VECTOR_DISTANCE('[0,0]', '[3,4]')", "5.000000"},
        {"KIV_VECTOR_DISTANCE([0,0], [3,4])", "5.000000"},
        {"KIV_COSINE_SIMILARITY('[1,0]', '[0,0]')", "0.000000"},
        {"KIV_COSINE_SIMILARITY('[1,0]', '[2,0]')", "1.000000"},
        {"KIV_VECTOR_DOT('[1,2]', '[1,2,3]')", "NULL"},
        {"KIV_VECTOR_DOT('[]', '[]')", "NULL"},
        {"KIV_VECTOR_DOT('[1]')", "NULL"},
    });
}

}  // namespace
}  // namespace kivdb::test
