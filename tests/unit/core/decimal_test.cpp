// Exact decimals: reading, PostgreSQL's result scales, declared precision, the stored forms.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include "core/row_slot.h"

namespace kivdb::test {
namespace {

Decimal dec(const char* text) { return *Decimal::parse(text); }

TEST(Decimal, ReadsPostgresNumericInput) {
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
    for (const char* bad : {"", ".", "-", "1e", "1e1001", "1.2.3", "abc", "1,5", "NaN", "0x10"}) {
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
    }
}

TEST(Decimal, ResultScalesArePostgresql) {
    EXPECT_EQ(multiply(dec("1.25"), dec("1.5")).to_text(), "1.875");
    EXPECT_EQ(add(dec("1.5"), dec("1")).to_text(), "2.5");
    EXPECT_EQ(subtract(dec("0.10"), dec("0.3")).to_text(), "-0.20");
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
    EXPECT_FALSE(divide(dec("1"), dec("0.00")));
    EXPECT_EQ(modulo(dec("-7.5"), dec("2"))->to_text(), "-1.5");
    EXPECT_EQ(square_root(dec("2.0"))->to_text(), "1.414213562373095");
    EXPECT_EQ(square_root(dec("100"))->to_text(), "10.000000000000000");
    EXPECT_FALSE(square_root(dec("-1")));
    EXPECT_EQ(power_integer(dec("2"), 10)->to_text(), "1024.0000000000000000");
    EXPECT_EQ(power_integer(dec("2"), -2)->to_text(), "0.2500000000000000");
    EXPECT_FALSE(power_integer(dec("0"), -1));
    EXPECT_FALSE(power_integer(dec("10"), 1'000'000'000));
}

TEST(Decimal, DeclaredPrecisionRoundsHalfAwayAndRefusesOverflow) {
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
    EXPECT_EQ(numeric_modifier_of("DECIMAL(7)")->value_or(NumericModifier{}),
              (NumericModifier{7, 0}));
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
    EXPECT_EQ(compare_numeric_values(numeric_value(dec("1.5")), numeric_value(dec("1.50"))), 0);
    EXPECT_GT(compare_numeric_values(values[4], values[2]), 0);
    EXPECT_EQ(normalised_numeric_text(numeric_value(dec("2.500"))), "2.5");
    EXPECT_EQ(numeric_double(numeric_value(dec("0.1"))), 0.1);
}

}  // namespace
}  // namespace kivdb::test
