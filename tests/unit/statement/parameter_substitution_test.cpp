// Placeholders of a statement text and their replacement by values.
#include "statement/parameter_substitution.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivdb::test {

namespace {

struct SubstitutionCase {
    std::string_view text;
    std::vector<ParameterValue> values;
    std::string_view expected;  // empty: an error whose text follows
    std::string_view error = {};
};

TEST(ParameterSubstitution, ReplacesInOnePass) {
    const std::vector<ParameterValue> ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const SubstitutionCase cases[] = {
        {"SELECT * FROM t WHERE a = $1 AND b = $2",
         {"5", "O'Brien"},
         "SELECT * FROM t WHERE a = 5 AND b = 'O''Brien'"},
        // An inserted value is never scanned again, so "$1" stays text.
        {"SELECT $1, $2", {"x", "$1"}, "SELECT 'x', '$1'"},
        // $10 is the tenth parameter, not the first followed by 0.
        {"SELECT $10, $1", ten, "SELECT 'j', 'a'"},
        // Quoted strings, names, dollar bodies and comments hold no placeholders.
        {"SELECT '$1', \"$1\", $$ $1 $$, $q$ $1 $q$, E'\\' $1', $1 -- $2\n/* $2 /* $2 */ */",
         {"v"},
         "SELECT '$1', \"$1\", $$ $1 $$, $q$ $1 $q$, E'\\' $1', 'v' -- $2\n/* $2 /* $2 */ */"},
        // A "$" that continues a name is part of it.
        {"SELECT a$1, $1", {"7"}, "SELECT a$1, 7"},
        {"SELECT $1, $2", {std::nullopt, "NULL"}, "SELECT NULL, 'NULL'"},
        {"SELECT $1, $2, $3, $4", {"1e3", "-0.5", "+7", "NaN"}, "SELECT '1e3', -0.5, +7, 'NaN'"},
        {"SELECT 10-$1", {"-5"}, "SELECT 10- -5"},
        {"SELECT $1", {"x'); DROP TABLE t; --"}, "SELECT 'x''); DROP TABLE t; --'"},
        {"SELECT $2", {"a"}, "", "there is no parameter $2"},
        {"SELECT $0", {"a"}, "", "there is no parameter $0"},
        {"SELECT $99999999999999999999", {"a"}, "", "there is no parameter $18446744073709551615"},
    };
    for (const auto& c : cases) {
        const Result<std::string> out = substitute_parameters(c.text, c.values);
        if (c.error.empty()) {
            ASSERT_TRUE(out.ok()) << c.text << ": " << out.error();
            EXPECT_EQ(*out, c.expected) << c.text;
        } else {
            ASSERT_FALSE(out.ok()) << c.text;
            EXPECT_EQ(out.error(), c.error);
        }
    }
}

// A numeral of a typed parameter stays bare only where it reads bare as that type's value.
TEST(ParameterSubstitution, TypedNumerals) {
    struct TypedCase {
        ParameterValue value;
        ParameterType type;
        std::string_view expected;
    };
    const TypedCase cases[] = {
        {"5", ValueType::Integer, "5"},
        {"3000000000", ValueType::Integer, "('3000000000'::INTEGER)"},
        {"3000000000", ValueType::BigInt, "3000000000"},
        {"1.5", ValueType::BigInt, "('1.5'::BIGINT)"},
        {"32767", ValueType::SmallInt, "('32767'::SMALLINT)"},
        {"20240229", ValueType::Date, "('20240229'::DATE)"},
        {"-2.5", ValueType::Numeric, "-2.5"},
        {"007", ValueType::Text, "'007'"},
        {"007", std::nullopt, "007"},
        {"2024-02-29", ValueType::Date, "'2024-02-29'"},
        {std::nullopt, ValueType::SmallInt, "NULL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_parameter(c.value, c.type), c.expected) << c.value.value_or("NULL");
    }
    const std::vector<ParameterValue> values = {"1", "20240229"};
    const std::vector<ParameterType> types = {ValueType::SmallInt};
    const Result<std::string> out = substitute_parameters("SELECT 10-$1, $2", values, types);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, "SELECT 10-('1'::SMALLINT), 20240229");
}

TEST(ParameterSubstitution, HighestParameterAndNumerals) {
    EXPECT_EQ(highest_parameter("SELECT 1"), 0u);
    EXPECT_EQ(highest_parameter("SELECT $2, $12, '$40' -- $50"), 12u);
    EXPECT_EQ(highest_parameter("SELECT $$ $3 $$"), 0u);
    // An unclosed literal hides the rest of the text.
    EXPECT_EQ(highest_parameter("SELECT $1, 'x $5"), 1u);

    for (std::string_view numeral : {"0", "-12", "+3.25", ".5", "7."}) {
        EXPECT_TRUE(is_plain_numeral(numeral)) << numeral;
    }
    for (std::string_view other : {"", "-", ".", "1e3", " 1", "1 ", "0x10", "1.2.3", "--1"}) {
        EXPECT_FALSE(is_plain_numeral(other)) << other;
    }
}

}  // namespace

}  // namespace kivdb::test
