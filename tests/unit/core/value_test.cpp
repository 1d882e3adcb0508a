// Literal parsing, display text, ordering and the type table of values.
#include "core/value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "core/null_cell.h"
#include "core/numeric_nan.h"

namespace kivdb::test {
namespace {

// Checks the path a value takes from literal to display: parse_value turns text and a declared
// type into a Value, value_to_text renders it, and two comparison functions order either the
// values or their rendered texts. Payload tests pin the units held in int_val, since rendering,
// ordering and number_to_text all depend on them. The last tests cover type names, numeric type
// codes and object identifiers, and the reading of a bare payload by type.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One row of the parse table. The declared and stored types are separate because several declared
// types share a storage class: SmallInt is kept as Integer, and Serial as BigInt.
struct ParseCase {
    const char* literal;
    ValueType declared;
    // Expected value_type after parsing, which can differ from the declared type.
    ValueType stored;
    const char* rendered;
};

// Each literal parsed under its declared type: the storage class and the display text.
TEST(Value, ParseAndRenderEveryType) {
    // Unreadable numbers become zero of their type instead of null or an error: 4.2, 1e3 and
    // 9223372036854775808 (one past the 64-bit maximum) all give 0 as Integer. Numeric keeps the
    // digits as written, so -0.50 keeps its last zero and 1.50e-3 becomes 0.00150, while Real
    // drops the fraction of 1.0. A day past the month's end rolls over: 2024-02-31 is two days
    // after 29 February, hence 2024-03-02.
    const ParseCase cases[] = {
        {"  42  ", ValueType::Integer, ValueType::Integer, "42"},
        {"+7", ValueType::Integer, ValueType::Integer, "7"},
        {"4.2", ValueType::Integer, ValueType::Integer, "0"},
        {"1e3", ValueType::Integer, ValueType::Integer, "0"},
        {"+", ValueType::Integer, ValueType::Integer, "0"},
        {"12abc", ValueType::Integer, ValueType::Integer, "0"},
        {"9223372036854775808", ValueType::Integer, ValueType::Integer, "0"},
        {"-9223372036854775808", ValueType::Integer, ValueType::Integer, "-9223372036854775808"},
        {"'17'", ValueType::Integer, ValueType::Integer, "17"},
        {"5", ValueType::SmallInt, ValueType::Integer, "5"},
        {"-3", ValueType::BigInt, ValueType::BigInt, "-3"},
        {"8", ValueType::Serial, ValueType::BigInt, "8"},
        {"T", ValueType::Boolean, ValueType::Boolean, "t"},
        {"true", ValueType::Boolean, ValueType::Boolean, "t"},
        {"1", ValueType::Boolean, ValueType::Boolean, "t"},
        {"'yes'", ValueType::Boolean, ValueType::Boolean, "t"},
        {"on", ValueType::Boolean, ValueType::Boolean, "t"},
        {"2", ValueType::Boolean, ValueType::Boolean, "f"},
        {"false", ValueType::Boolean, ValueType::Boolean, "f"},
        {"abc", ValueType::Boolean, ValueType::Boolean, "f"},
        {"2.5", ValueType::Numeric, ValueType::Numeric, "2.5"},
        {"-0.50", ValueType::Numeric, ValueType::Numeric, "-0.50"},
        {"abc", ValueType::Numeric, ValueType::Numeric, "0"},
        {"1.005", ValueType::Numeric, ValueType::Numeric, "1.005"},
        {"-1.005", ValueType::Numeric, ValueType::Numeric, "-1.005"},
        {".29", ValueType::Numeric, ValueType::Numeric, "0.29"},
        {"1.5e2", ValueType::Numeric, ValueType::Numeric, "150"},
        {"1.50e-3", ValueType::Numeric, ValueType::Numeric, "0.00150"},
        {"nan", ValueType::Numeric, ValueType::Numeric, "NaN"},
        {"1.0", ValueType::Real, ValueType::Real, "1"},
        {"0.1", ValueType::DoublePrecision, ValueType::DoublePrecision, "0.1"},
        {"1.5e-7", ValueType::DoublePrecision, ValueType::DoublePrecision, "1.5e-07"},
        {"-Infinity", ValueType::DoublePrecision, ValueType::DoublePrecision, "-Infinity"},
        {"x1", ValueType::DoublePrecision, ValueType::DoublePrecision, "0"},
        {"2000-01-01", ValueType::Date, ValueType::Date, "2000-01-01"},
        {"'1999-12-31'", ValueType::Date, ValueType::Date, "1999-12-31"},
        {"2024-02-31", ValueType::Date, ValueType::Date, "2024-03-02"},
        {"2024-01-15 10:30", ValueType::Timestamp, ValueType::Timestamp, "2024-01-15 10:30:00"},
        {"2024-01-15T10:30:00", ValueType::Timestamp, ValueType::Timestamp, "2024-01-15 10:30:00"},
        {"1969-07-20 20:17:40", ValueType::Timestamp, ValueType::Timestamp, "1969-07-20 20:17:40"},
        {"2024-01-15 10:30:05.750", ValueType::Timestamp, ValueType::Timestamp,
         "2024-01-15 10:30:05.75"},
        {"'1 day 1 hour 1 min 1 sec'", ValueType::Interval, ValueType::Interval, "1 day 01:01:01"},
        {"'it''s'", ValueType::Text, ValueType::Text, "it's"},
        {"\"a''b\"", ValueType::Text, ValueType::Text, "a''b"},
        {"'open", ValueType::Text, ValueType::Text, "'open"},
        {"' padded '", ValueType::Varchar, ValueType::Varchar, " padded "},
        {"' 1234 '", ValueType::Uuid, ValueType::Uuid, "1234"},
        {"'{\"a\": 1}'", ValueType::Json, ValueType::Json, "{\"a\": 1}"},
        {"{1,2}", ValueType::Array, ValueType::Array, "{1,2}"},
    };
    for (const ParseCase& c : cases) {
        const Value v = parse_value(c.literal, c.declared);
        // Even literals that cannot be read must give a value that is not null, so a fallback of 0
        // or f is never confused with NULL.
        EXPECT_FALSE(v.is_null) << c.literal;
        EXPECT_EQ(v.value_type, c.stored) << c.literal;
        // The declared type goes into the failure message because the same literal, such as abc,
        // appears under more than one type.
        EXPECT_EQ(value_to_text(v), c.rendered) << c.literal << " as " << type_name(c.declared);
    }
}

// Blank text and the word NULL in any letter case, bare or quoted, give null for Integer and Date.
// For Text, single quotes turn the same characters into ordinary content, but double quotes do
// not: "nUlL" is still null there.
TEST(Value, NullLiteralsGiveTheOneNullValue) {
    for (const char* literal : {"NULL", "null", "'NULL'", "''", "", "   ", "\"nUlL\""}) {
        for (ValueType type : {ValueType::Integer, ValueType::Text, ValueType::Date}) {
            // A quoted text literal stays that text.
            if (type == ValueType::Text && literal[0] == '\'') continue;
            const Value v = parse_value(literal, type);
            // Null carries no trace of its declared type: a null Integer or Date equals
            // Value::null() and reports Text as its value_type.
            EXPECT_EQ(v, Value::null()) << "[" << literal << "]";
            EXPECT_EQ(v.value_type, ValueType::Text);
            EXPECT_EQ(value_to_text(v), kNullCell);
        }
    }
    // The two literals skipped by the loop, checked on their own: quoted NULL stays a four-letter
    // word, and quoted nothing is an empty string, distinct from null.
    EXPECT_EQ(value_to_text(parse_value("'NULL'", ValueType::Text)), "NULL");
    EXPECT_EQ(value_to_text(parse_value("''", ValueType::Varchar)), "");
}

// Dates are stored as days and timestamps as microseconds, both counted from 2000-01-01 and
// negative before it. Intervals are microseconds too.
TEST(Value, PayloadsOfDatesAndNumbers) {
    EXPECT_EQ(parse_value("2000-01-01", ValueType::Date).int_val, 0);
    // 31 days of January plus 29 of February, since 2000 is a leap year; the next line's 366 rests
    // on the same extra day.
    EXPECT_EQ(parse_value("2000-03-01", ValueType::Date).int_val, 60);
    EXPECT_EQ(parse_value("2001-01-01", ValueType::Date).int_val, 366);
    EXPECT_EQ(parse_value("1999-12-31", ValueType::Date).int_val, -1);
    // One second before the epoch is -1,000,000 microseconds, and with .999999 added only -1
    // remains, so a fraction moves a negative payload toward zero.
    EXPECT_EQ(parse_value("1999-12-31 23:59:59", ValueType::Timestamp).int_val, -1'000'000);
    EXPECT_EQ(parse_value("1999-12-31 23:59:59.999999", ValueType::Timestamp).int_val, -1);
    EXPECT_EQ(parse_value("-9223372036854775808", ValueType::BigInt).int_val, kMin);
    // A NUMERIC's coefficient sits in int_val beside its scale while it fits 64 bits; a longer
    // one is kept whole as its text.
    const Value widest = parse_value("92233720368547758.07", ValueType::Numeric);
    // Dropping the point from 92233720368547758.07 gives 9223372036854775807, exactly the 64-bit
    // maximum, so this is the largest coefficient that still fits in int_val.
    EXPECT_EQ(widest.int_val, kMax);
    EXPECT_EQ(widest.scale, 2);
    EXPECT_TRUE(widest.text.empty());
    const Value wider = parse_value("-92233720368547758.09", ValueType::Numeric);
    // This coefficient is -9223372036854775809, one below the 64-bit minimum, so the number moves
    // to text. The scale is still filled in.
    EXPECT_EQ(wider.text, "-92233720368547758.09");
    EXPECT_EQ(wider.scale, 2);
    EXPECT_EQ(value_to_text(wider), "-92233720368547758.09");
    // A minus sign, a 1 and 400 zeros make 402 characters, so large exponents are written out in
    // full.
    EXPECT_EQ(value_to_text(parse_value("-1e400", ValueType::Numeric)).size(), 402u);
    // 0.005 is coefficient 5 with scale 3; the leading zeros live only in the scale.
    EXPECT_EQ(parse_value("0.005", ValueType::Numeric).int_val, 5);
    EXPECT_EQ(parse_value("0.005", ValueType::Numeric).scale, 3);
    // A huge negative exponent must collapse to 0 instead of producing a string with that many
    // decimals.
    EXPECT_EQ(value_to_text(parse_value("1e-999999999999", ValueType::Numeric)), "0");
    EXPECT_EQ(parse_value("90 secs", ValueType::Interval).int_val, 90'000'000);
}

// Builds values straight from payloads, so rendering is tested without the parser. The sign needs
// care when the leading part is zero: -50 at scale 2 is -0.50, and -30,000,000 microseconds is
// -00:00:30. An interval given only as microseconds is not split into days: 90,061 seconds is 25
// hours, 1 minute and 1 second, so 25:01:01. Timestamps before the epoch round down to the earlier
// day, so -1 shows 1999-12-31 23:59:59.999999.
TEST(Value, RenderFromPayload) {
    const struct {
        Value value;
        const char* rendered;
    } cases[] = {
        {Value::numeric_scaled(-150, 2), "-1.50"},
        {Value::numeric_scaled(-50, 2), "-0.50"},
        {Value::numeric_scaled(5, 2), "0.05"},
        {Value::numeric_scaled(12345, 2), "123.45"},
        {Value::numeric_scaled(kMin, 2), "-92233720368547758.08"},
        {Value::typed_int(0, ValueType::Interval), "00:00:00"},
        {Value::typed_int(1, ValueType::Interval), "00:00:00.000001"},
        {Value::typed_int(3'600'000'000, ValueType::Interval), "01:00:00"},
        {Value::typed_int(90'061'000'000, ValueType::Interval), "25:01:01"},
        {Value::typed_int(172'800'000'000, ValueType::Interval), "48:00:00"},
        {Value::typed_int(-30'000'000, ValueType::Interval), "-00:00:30"},
        {Value::typed_int(-90'061'000'000, ValueType::Interval), "-25:01:01"},
        {Value::typed_int(-1, ValueType::Date), "1999-12-31"},
        {Value::typed_int(-730119, ValueType::Date), "0001-01-01"},
        {Value::typed_int(-730120, ValueType::Date), "0000-12-31"},
        {Value::typed_int(2921939, ValueType::Date), "9999-12-31"},
        {Value::typed_int(2921940, ValueType::Date), "10000-01-01"},
        {Value::typed_int(-1, ValueType::Timestamp), "1999-12-31 23:59:59.999999"},
        {Value::float_value(-0.0), "-0"},
        {Value::float_value(1e21), "1e+21"},
        {Value::float_value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {Value::float_value(std::numeric_limits<double>::infinity(), ValueType::Real), "Infinity"},
        {Value::boolean(false), "f"},
        {Value::typed_text("raw", static_cast<ValueType>(200)), "raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_to_text(c.value), c.rendered);
    // The extremes of the payload range render without overflow.
    EXPECT_TRUE(
        value_to_text(Value::typed_int(kMin, ValueType::Timestamp)).ends_with(" 19:59:05.224192"));
    EXPECT_EQ(value_to_text(Value::typed_int(kMax, ValueType::Date)).size(), 19u);
}

// The third argument decides which payload is compared, whatever types the two values carry
// themselves. Only the sign of the result is checked here, not its size.
TEST(Value, CompareValuesUsesTheDeclaredClass) {
    // A text that is a prefix of another sorts first; the next check shows that length does not
    // matter once a character differs.
    EXPECT_LT(compare_values(Value::text_value("ab"), Value::text_value("abc"), ValueType::Varchar),
              0);
    EXPECT_GT(compare_values(Value::text_value("b"), Value::text_value("abc"), ValueType::Text), 0);
    EXPECT_LT(compare_values(Value::float_value(1.5), Value::float_value(2.0), ValueType::Real), 0);
    // Plain floating-point comparison finds NaN neither less than, greater than nor equal to
    // anything, so sorting needs an explicit rule for it.
    const Value nan = Value::float_value(std::numeric_limits<double>::quiet_NaN());
    // NaN sorts above every number and equals only NaN, as in PostgreSQL.
    EXPECT_GT(compare_values(nan, Value::float_value(2.0), ValueType::DoublePrecision), 0);
    EXPECT_EQ(compare_values(nan, nan, ValueType::DoublePrecision), 0);
    // NUMERIC's NaN too, above a coefficient too long for 64 bits as well.
    const Value huge = parse_value("123456789012345678901234567890", ValueType::Numeric);
    EXPECT_GT(compare_values(numeric_nan(), huge, ValueType::Numeric), 0);
    EXPECT_LT(compare_values(Value::numeric_scaled(-5, 1), numeric_nan(), ValueType::Numeric), 0);
    // The NaN built by numeric_nan() and the one parsed from text must be interchangeable, or
    // equal cells would sort apart depending on where they came from.
    EXPECT_EQ(
        compare_values(numeric_nan(), parse_value("NaN", ValueType::Numeric), ValueType::Numeric),
        0);
    EXPECT_LT(compare_values(Value::integer(-5), Value::integer(3), ValueType::Integer), 0);
    // A Date and an Integer with the same payload are equal under the Date class, because
    // value_type is not part of the comparison.
    EXPECT_EQ(
        compare_values(Value::typed_int(7, ValueType::Date), Value::integer(7), ValueType::Date),
        0);
    // Under an integer class the text payloads are not consulted.
    EXPECT_EQ(compare_values(Value::text_value("a"), Value::text_value("b"), ValueType::Integer),
              0);
}

// Rendered cells fall into three bands: the null cell lowest, then texts that read as numbers,
// then other texts. Numbers compare by value, so 9 comes before 10 although its first character is
// larger, and 1e2 is above 99. The word NULL is ordinary text and sorts above -5; only kNullCell
// counts as null. Two words compare by character code, which puts null after NULL.
TEST(Value, CompareRenderedCells) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {kNullCell.data(), kNullCell.data(), 0},
        {kNullCell.data(), "-5", -1},
        {"a", kNullCell.data(), 1},
        {"NULL", "-5", 1},
        {"9", "10", -1},
        {"2.5", "10", -1},
        {"abc", "10", 1},
        {"-1", "+1", -1},
        {"1e2", "99", 1},
        {"NaN", "1", 1},
        {"null", "NULL", 1},
        {"ab", "abc", -1},
        {" 1", "2", -1},
    };
    for (const auto& c : cases) {
        // The result must be exactly -1, 0 or 1, unlike compare_values, where the tests look only
        // at the sign.
        EXPECT_EQ(compare_value_texts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; a sort that uses this function relies on
        // that.
        EXPECT_EQ(compare_value_texts(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// Type names are matched without regard to letter case or outer blanks, and a length or precision
// in parentheses is ignored. A name that is not recognised gives Text instead of an error, as do
// the array form INT[] and the empty name.
TEST(Value, TypeNamesAndOids) {
    const struct {
        const char* name;
        ValueType type;
    } cases[] = {
        {"double precision", ValueType::DoublePrecision},
        {"DOUBLE", ValueType::DoublePrecision},
        {"Int4", ValueType::Integer},
        {"character varying(20)", ValueType::Varchar},
        {"VARCHAR(255)", ValueType::Varchar},
        {"NUMERIC(10,2)", ValueType::Numeric},
        {"bigserial", ValueType::Serial},
        {"timestamptz", ValueType::TimestampTz},
        {"jsonb", ValueType::Jsonb},
        {"json", ValueType::Json},
        {"blob", ValueType::Bytea},
        {"money", ValueType::Numeric},
        {" int8 ", ValueType::BigInt},
        {"TEXT", ValueType::Text},
        {"TIME", ValueType::Time},
        {"TIMETZ", ValueType::TimeTz},
        {"SMALLSERIAL", ValueType::Text},
        {"TIMESTAMP WITH TIME ZONE", ValueType::TimestampTz},
        {"INT[]", ValueType::Text},
        {"", ValueType::Text},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_type_name(c.name), c.type) << c.name;

    EXPECT_EQ(type_name(ValueType::DoublePrecision), "DOUBLE PRECISION");
    // Serial reports 23, PostgreSQL's identifier for int4, although parse_value stores a Serial as
    // BigInt.
    EXPECT_EQ(type_oid(ValueType::Serial), 23);
    EXPECT_EQ(type_oid(ValueType::Interval), 1186);
    EXPECT_EQ(type_oid(ValueType::Array), 2277);
    // These codes are part of the stored format, so a new type needs a new number and existing
    // numbers must keep their meaning.
    EXPECT_EQ(value_type_from_code(16), ValueType::Interval);
    EXPECT_EQ(type_oid(ValueType::Json), 114);
    EXPECT_EQ(type_oid(ValueType::Jsonb), 3802);
    // Code 14 stays json, so a checkpoint written before jsonb had its own code reads as before.
    EXPECT_EQ(value_type_from_code(14), ValueType::Json);
    EXPECT_EQ(value_type_from_code(18), ValueType::TimestampTz);
    EXPECT_EQ(value_type_from_code(19), ValueType::Jsonb);
    // A code without a type falls back to Text, and the identifier lookup below does the same with
    // 25, PostgreSQL's text.
    EXPECT_EQ(value_type_from_code(127), ValueType::Text);
    EXPECT_EQ(type_oid(static_cast<ValueType>(99)), 25);
}

// The caller supplies the type because a bare 64-bit payload does not say what it holds: -150 is
// -1.50 as Numeric with scale 2 but -150 as BigInt.
TEST(Value, NumberToTextReadsPayloadByType) {
    // A double travels as its raw bits. An ordinary conversion to an integer would turn 2.5 into 2
    // and lose the fraction.
    EXPECT_EQ(number_to_text(std::bit_cast<std::int64_t>(2.5), ValueType::DoublePrecision), "2.5");
    EXPECT_EQ(number_to_text(-150, ValueType::Numeric, 2), "-1.50");
    EXPECT_EQ(number_to_text(-150, ValueType::BigInt), "-150");
    // A Date gives its plain day count here, while value_to_text would give the calendar date.
    EXPECT_EQ(number_to_text(3, ValueType::Date), "3");
}

}  // namespace
}  // namespace kivdb::test
