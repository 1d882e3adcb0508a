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

// A numeral of a used type stays bare only where it reads bare as that type's value.
TEST(ParameterSubstitution, UsedTypes) {
    struct TypedCase {
        ParameterValue value;
        ParameterType type;
        std::string_view expected;
    };
    const TypedCase cases[] = {
        {"5", used_type(ValueType::Integer), "5"},
        {"3000000000", used_type(ValueType::Integer), "('3000000000'::INTEGER)"},
        {"3000000000", used_type(ValueType::BigInt), "3000000000"},
        {"5", used_type(ValueType::BigInt), "5"},
        {"1.5", used_type(ValueType::BigInt), "('1.5'::BIGINT)"},
        {"32767", used_type(ValueType::SmallInt), "('32767'::SMALLINT)"},
        {"20240229", used_type(ValueType::Date), "('20240229'::DATE)"},
        {"-2.5", used_type(ValueType::Numeric), "-2.5"},
        {"007", used_type(ValueType::Text), "'007'"},
        {"007", std::nullopt, "007"},
        {"2024-02-29", used_type(ValueType::Date), "'2024-02-29'"},
        {std::nullopt, used_type(ValueType::SmallInt), "NULL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_parameter(c.value, c.type), c.expected) << c.value.value_or("NULL");
    }
    const std::vector<ParameterValue> values = {"1", "20240229"};
    const std::vector<ParameterType> types = {used_type(ValueType::SmallInt)};
    const Result<std::string> out = substitute_parameters("SELECT 10-$1, $2", values, types);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, "SELECT 10-('1'::SMALLINT), 20240229");
}

// A declared type types every value as $1::type would, NULL too, a text type's as well.
TEST(ParameterSubstitution, DeclaredTypes) {
    struct DeclaredCase {
        ParameterValue value;
        std::int32_t oid;
        std::string_view expected;
    };
    const DeclaredCase cases[] = {
        {"5", 23, "5"},
        {"5", 20, "('5'::BIGINT)"},
        {"3000000000", 20, "3000000000"},
        {"5", 1700, "('5'::NUMERIC)"},
        {"2.5", 1700, "2.5"},
        {"2.5", 701, "('2.5'::DOUBLE PRECISION)"},
        {"TRUE", 16, "('TRUE'::BOOLEAN)"},
        {"2024-02-29", 1082, "('2024-02-29'::DATE)"},
        {"it's", 2950, "('it''s'::UUID)"},
        {"{1,2}", 1007, "('{1,2}'::INTEGER[])"},
        {"{a}", 1014, "('{a}'::bpchar[])"},
        {std::nullopt, 3802, "(NULL::JSONB)"},
        {"5", 25, "('5'::TEXT)"},
        {"x", 1043, "('x'::VARCHAR)"},
        {std::nullopt, 1043, "(NULL::VARCHAR)"},
        {"ab ", 1042, "('ab '::bpchar)"},
        {"abc", 19, "('abc'::name)"},
        {"5", 0, "5"},
        {"10:00+02", 1266, "('10:00+02'::TIMETZ)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_parameter(c.value, declared_type_of_oid(c.oid)), c.expected)
            << c.oid << " " << c.value.value_or("NULL");
    }
}

// PREPARE's declared types become casts of their placeholders, but for a row count of an
// integer type.
TEST(ParameterSubstitution, DeclaredTypeNames) {
    const std::vector<std::string> names = {"DATE", "INT[]", "BIGINT"};
    EXPECT_EQ(with_declared_types("SELECT $1 + 1, $2 || $1, '$1' FROM t LIMIT $3 OFFSET $4", names),
              "SELECT ($1::DATE) + 1, ($2::INT[]) || ($1::DATE), '$1' FROM t LIMIT $3 OFFSET $4");
    const std::vector<std::string> counts = {"NUMERIC", "INT2"};
    EXPECT_EQ(with_declared_types("SELECT 1 LIMIT $1 OFFSET $2", counts),
              "SELECT 1 LIMIT ($1::NUMERIC) OFFSET $2");
    EXPECT_EQ(with_declared_types("SELECT $1", {}), "SELECT $1");
}

TEST(ParameterSubstitution, HighestParameterAndNumerals) {
    EXPECT_EQ(highest_parameter("SELECT 1"), 0u);
    EXPECT_EQ(highest_parameter("SELECT $2, $12, '$40' -- $50"), 12u);
    EXPECT_EQ(highest_parameter("SELECT $$ $3 $$"), 0u);
    // A PREPARE's body numbers its own parameters; a function's quoted body is a literal.
    EXPECT_EQ(highest_parameter("  prepare p(int) AS SELECT $1 + 1"), 0u);
    EXPECT_EQ(highest_parameter("CREATE FUNCTION f(int) RETURNS int AS 'SELECT $1'"), 0u);
    EXPECT_EQ(highest_parameter("PREPARED_ROWS($1)"), 1u);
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
