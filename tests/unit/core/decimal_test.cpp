// Exact decimals: reading, PostgreSQL's result scales, declared precision, the stored forms.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "core/row_slot.h"

namespace kivdb::test {
namespace {

// Dereferences the parse result unchecked, so it is only for texts that parse accepts. Tests of
// refused texts call Decimal::parse themselves.
Decimal dec(const char* text) { return *Decimal::parse(text); }

TEST(Decimal, ReadsPostgresNumericInput) {
    // An exponent moves the scale, which never goes below zero: "1.50e1" has two decimals less
    // one, giving 15.0, while "1.5e3" runs out of decimals and is filled up to 1500. Zero drops
    // its sign but keeps its scale, so "-0.000" shows as 0.000.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"1.50", "1.50"},       {" -0.5 ", "-0.5"},       {".5", "0.5"},
        {"7.", "7"},            {"+003.10", "3.10"},      {"1.5e3", "1500"},
        {"1.50e1", "15.0"},     {"15e-3", "0.015"},       {"-0.000", "0.000"},
        {"12345678901234567890.123456789", "12345678901234567890.123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(dec(c.text).to_text(), c.shown) << c.text;
    // "1e1001" is well formed and is refused for the size of its exponent; the others are refused
    // for their form.
    for (const char* bad : {"", ".", "-", "1e", "1e1001", "1.2.3", "abc", "1,5", "NaN", "0x10"}) {
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
    }
}

TEST(Decimal, ResultScalesArePostgresql) {
    // A product's scale is the sum of both scales, 2 + 1 = 3 here. Sums and differences take the
    // larger of the two, so 0.10 - 0.3 keeps two decimals.
    EXPECT_EQ(multiply(dec("1.25"), dec("1.5")).to_text(), "1.875");
    EXPECT_EQ(add(dec("1.5"), dec("1")).to_text(), "2.5");
    EXPECT_EQ(subtract(dec("0.10"), dec("0.3")).to_text(), "-0.20");
    // The number of decimals depends on the size of the quotient and moves in steps of four,
    // because PostgreSQL counts in base-10000 digits: 100000 / 3 has 12, 10 / 4 has 16 and 1 / 3
    // has 20. An operand with more decimals than that keeps them, as the long 1.000...5 does. The
    // last digit is rounded, not cut: 2 / 3 ends in 7.
    const struct {
        const char* a;
        const char* b;
        const char* quotient;
    } divisions[] = {
        {"7.0", "2", "3.5000000000000000"},
        {"1", "3", "0.33333333333333333333"},
        {"10", "4", "2.5000000000000000"},
        {"100000", "3", "33333.333333333333"},
        {"2", "3", "0.66666666666666666667"},
        {"-2", "3", "-0.66666666666666666667"},
        {"1.000000000000000000005", "1", "1.000000000000000000005"},
        {"12345.67", "3", "4115.2233333333333333"},
    };
    for (const auto& d : divisions) {
        EXPECT_EQ(divide(dec(d.a), dec(d.b))->to_text(), d.quotient) << d.a << " / " << d.b;
    }
    // A zero divisor is refused whatever its scale.
    EXPECT_FALSE(divide(dec("1"), dec("0.00")));
    // The remainder takes the sign of the dividend, as the quotient is cut towards zero: -7.5 = -3
    // * 2 - 1.5.
    EXPECT_EQ(modulo(dec("-7.5"), dec("2"))->to_text(), "-1.5");
    EXPECT_EQ(square_root(dec("2.0"))->to_text(), "1.414213562373095");
    EXPECT_EQ(square_root(dec("100"))->to_text(), "10.000000000000000");
    EXPECT_FALSE(square_root(dec("-1")));
    EXPECT_EQ(power_integer(dec("2"), 10)->to_text(), "1024.0000000000000000");
    EXPECT_EQ(power_integer(dec("2"), -2)->to_text(), "0.2500000000000000");
    // A negative power of zero would divide by zero. The next case would need a billion digits, so
    // it must be refused rather than computed.
    EXPECT_FALSE(power_integer(dec("0"), -1));
    EXPECT_FALSE(power_integer(dec("10"), 1'000'000'000));
}

TEST(Decimal, DeclaredPrecisionRoundsHalfAwayAndRefusesOverflow) {
    // Precision less scale is the number of digits allowed before the point, and it is checked
    // after rounding: 999.995 as (5,2) becomes 1000.00, four digits where three fit. A negative
    // scale rounds to the left of the point, so -2 turns 12345 into 12300. A scale above the
    // precision demands leading zeros: (2,3) holds only values below 0.1, so 0.012 fits and 0.12
    // does not.
    const struct {
        const char* value;
        int precision;
        int scale;
        const char* stored;  // nullptr: numeric field overflow
    } cases[] = {
        {"1.2345", 10, 4, "1.2345"},  {"1.2", 10, 4, "1.2000"},   {"2.345", 5, 2, "2.35"},
        {"-2.345", 5, 2, "-2.35"},    {"2.344", 5, 2, "2.34"},    {"999.995", 5, 2, nullptr},
        {"999.994", 5, 2, "999.99"},  {"-1000", 5, 2, nullptr},   {"0.0049", 3, 2, "0.00"},
        {"12345", 5, -2, "12300"},    {"0.012", 2, 3, "0.012"},   {"0.12", 2, 3, nullptr},
    };
    for (const auto& c : cases) {
        const Result<Decimal> kept = fit_numeric(dec(c.value), c.precision, c.scale);
        if (c.stored == nullptr) {
            ASSERT_FALSE(kept) << c.value;
            EXPECT_EQ(kept.error(), "numeric field overflow");
        } else {
            ASSERT_TRUE(kept) << c.value;
            EXPECT_EQ(kept->to_text(), c.stored) << c.value;
        }
    }
    EXPECT_FALSE(numeric_modifier_of("NUMERIC(0,2)"));
    EXPECT_FALSE(numeric_modifier_of("NUMERIC(10,1001)"));
    // A declaration without a scale means scale 0.
    EXPECT_EQ(numeric_modifier_of("DECIMAL(7)")->value_or(NumericModifier{}),
              (NumericModifier{7, 0}));
}

TEST(Decimal, ShortPathsAgreeWithTheLongForm) {
    // Each text and declared (precision, scale) either takes the short path with the long
    // form's answer, or declines it; the 18-digit limits sit on both sides.
    const struct {
        const char* text;
        int precision;
        int scale;
    } cases[] = {
        {"1.50", 12, 2},     {"-0.005", 5, 2},   {"0.004", 5, 2},     {"-2.345", 5, 2},
        {"999.995", 5, 2},   {"5", 12, 2},       {"+003.10", 10, 4},  {"7.", 3, 0},
        {".5", 3, 0},        {"-.5", 3, 0},      {"0.000", 1, 0},     {"99999.99", 7, 2},
        {"123456789012345678", 18, 0},           {"1234567890123456789", 19, 0},
        {"9223372036854775.807", 18, 2},         {"0.123456789012345678", 18, 18},
        {"0.1234567890123456789", 19, 18},       {"12345678901234567", 18, 2},
        {"1", 30, 18},       {"1.5e3", 10, 0},   {" 1.5", 5, 1},      {"1.2.3", 5, 1},
        {"", 5, 1},          {"-", 5, 1},        {"12345", 5, -2},
    };
    // The agreement is checked one way only. Whatever the short path accepts, the long form must
    // accept with the same value; a text the short path declines, such as "1.5e3", is simply
    // passed over.
    for (const auto& c : cases) {
        const std::optional<Decimal> long_form = Decimal::parse(c.text);
        const std::optional<ShortDecimal> short_form = parse_short_decimal(c.text);
        if (short_form) {
            ASSERT_TRUE(long_form) << c.text;
            // Both sides are compared as stored values, so the scale is covered too: "1.50" must
            // come out as coefficient 150 with scale 2.
            EXPECT_EQ(numeric_value(*long_form),
                      Value::numeric_scaled(short_form->coefficient,
                                            static_cast<std::uint16_t>(short_form->scale)))
                << c.text;
        }
        if (!short_form) continue;
        // Two layers of answer: an empty outer value means the short path declines, while a failed
        // inner one is its verdict that the number does not fit.
        const auto fitted = fit_short_numeric(*short_form, c.precision, c.scale);
        if (!fitted) continue;
        const Result<Decimal> expected = fit_numeric(*long_form, c.precision, c.scale);
        // A refusal must agree as well: 999.995 as (5,2) may not be accepted by one path and
        // refused by the other.
        ASSERT_EQ(static_cast<bool>(*fitted), static_cast<bool>(expected)) << c.text;
        if (!expected) continue;
        EXPECT_EQ(numeric_value(*expected),
                  Value::numeric_scaled((*fitted)->coefficient,
                                        static_cast<std::uint16_t>((*fitted)->scale)))
            << c.text << " as (" << c.precision << "," << c.scale << ")";
    }
    // The loop skips whatever is declined, so it would still pass if the short path took nothing.
    // These lines fix the limit itself: 18 digits are taken, 19 are not.
    EXPECT_TRUE(parse_short_decimal("123456789012345678"));
    EXPECT_FALSE(parse_short_decimal("1234567890123456789"));
    EXPECT_FALSE(parse_short_decimal("1.5e3"));
    // At scale 19 the number 1 would need the coefficient 10^19, more than a signed 64-bit integer
    // holds.
    EXPECT_FALSE(fit_short_numeric(*parse_short_decimal("1"), 30, 19));

    // 2^100 lies well past 64 bits, so the text writer is tried on wide coefficients of both
    // signs, besides a zero that must keep its scale and -5 at scale 3, which needs zeros filled
    // in.
    const WideInt wide = static_cast<WideInt>(1) << 100;
    for (const auto& [coefficient, scale] :
         std::vector<std::pair<WideInt, int>>{{0, 2}, {-5, 3}, {12345, 2}, {wide, 4}, {-wide, 0}}) {
        EXPECT_EQ(wide_decimal_text(coefficient, scale), decimal_of_wide(coefficient, scale).to_text());
    }
}

TEST(Decimal, IntegerQuotientsAgreeWithTheLongForm) {
    // Scales from 0 (a quotient of 16+ digits) to past 20, quotients half-way (rounded away
    // from zero) and past 64 bits, signs and the extremes of BIGINT.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // 9999 and 10000 lie on either side of a base-10000 digit, where the scale of the quotient
    // changes. The smallest BIGINT divided by -1 is 2^63, one more than a 64-bit result can hold.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 10},          {4995, 10},   {9995, 10},     {9250, 10},     {-9995, 10},
        {1, 3},           {2, 3},       {-2, 3},        {5, 2},         {-5, 2},
        {9999, 9999},     {10000, 9999}, {9999, 10000}, {1, 1000000},   {123456789, 7},
        {kMax, 1},        {kMax, 3},    {kMin, 1},      {kMin, -1},     {kMin, 7},
        {1, kMax},        {-1, kMin},   {7, -2},        {999999, 1000},
    };
    for (const auto& [a, b] : cases) {
        const std::optional<Value> fast = divide_integers(a, b);
        // Unlike the short paths above, the fast division may decline none of these pairs.
        ASSERT_TRUE(fast) << a << " / " << b;
        EXPECT_EQ(*fast, numeric_value(*divide(Decimal::of_integer(a), Decimal::of_integer(b))))
            << a << " / " << b;
    }
    // Non-empty text shows that the quotient is not held as a 64-bit coefficient: 925 * 10^16 is
    // 9.25e18, just above the limit of about 9.22e18.
    EXPECT_TRUE(divide_integers(9250, 10)->text.size() > 0);  // 925.0000000000000000: 19 digits
    EXPECT_FALSE(divide_integers(1, 0));
}

TEST(Decimal, StoredFormsRoundTripThroughRows) {
    // Short coefficients sit in the row's fixed payload with their scale; long ones as text.
    const std::vector<Value> values = {
        numeric_value(dec("12345.67")), numeric_value(dec("-0.000001")),
        numeric_value(dec("9223372036854775807")), numeric_value(dec("1.5")),
        numeric_value(dec("123456789012345678901234567890.5")),
        numeric_value(*Decimal::parse("0." + std::string(200, '1'))),
    };
    const RowSlot row(values, true);
    for (std::size_t c = 0; c < values.size(); ++c) {
        EXPECT_EQ(row.value(c), values[c]) << c;
        EXPECT_EQ(decimal_of(row.value(c)), decimal_of(values[c]));
    }
    EXPECT_EQ(value_to_text(values[4]), "123456789012345678901234567890.5");
    // Comparison goes by number, not by scale, and the next line sets a value kept as text against
    // one kept as a coefficient.
    EXPECT_EQ(compare_numeric_values(numeric_value(dec("1.5")), numeric_value(dec("1.50"))), 0);
    EXPECT_GT(compare_numeric_values(values[4], values[2]), 0);
    // Trailing zeros are dropped, so that equal numbers of different scales give one text.
    EXPECT_EQ(normalised_numeric_text(numeric_value(dec("2.500"))), "2.5");
    EXPECT_EQ(numeric_double(numeric_value(dec("0.1"))), 0.1);
}

}  // namespace
}  // namespace kivdb::test
