// Typed SQL values and value types: parsing literal text into values and rendering them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// One-byte type tag shared by values and columns; stored in checkpoints, so codes are fixed.
enum class ValueType : std::uint8_t {
    Integer = 0,
    BigInt = 1,
    SmallInt = 2,
    Boolean = 3,
    Text = 4,
    Serial = 5,
    Date = 6,        // days since 2000-01-01 (negative before it)
    Timestamp = 7,   // seconds since 2000-01-01 00:00:00 (negative before it)
    Numeric = 8,     // hundredths in int_val
    Real = 9,
    DoublePrecision = 10,
    Varchar = 11,
    Char = 12,
    Uuid = 13,
    Json = 14,
    Bytea = 15,
    Interval = 16,   // seconds
    Array = 17,
};

// Maps a stored code to its type; any unknown code reads as Text.
ValueType value_type_from_code(std::uint8_t code);

// A typed SQL value. All five fields are present in every value; the NULL value is
// {"", 0, 0.0, true, Text}.
struct Value {
    std::string text;
    std::int64_t int_val = 0;
    double float_val = 0.0;
    bool is_null = false;
    ValueType value_type = ValueType::Text;

    static Value null();
    static Value integer(std::int64_t v);   // code Integer
    static Value bigint(std::int64_t v);    // code BigInt
    static Value boolean(bool v);
    static Value text_value(std::string v); // code Text
    static Value numeric_hundredths(std::int64_t hundredths);
    static Value float_value(double v, ValueType type = ValueType::DoublePrecision);

    bool operator==(const Value&) const = default;
};

// SQL name of a type ("INTEGER", "DOUBLE PRECISION", ...).
std::string_view type_name(ValueType type);
// PostgreSQL type OID announced to clients.
std::int32_t type_oid(ValueType type);
// Reads a declared type name (aliases, lengths, any case); unknown names give Text.
ValueType parse_type_name(std::string_view name);

// Literal text to a value of the given type. Never fails: a literal that does not fit
// its type takes the type's fixed fallback.
Value parse_value(std::string_view literal, ValueType type);
// Display text of a value; NULL renders as "NULL".
std::string value_to_text(const Value& value);

// Orders two stored values under a declared type: negative, zero or positive.
int compare_values(const Value& a, const Value& b, ValueType declared);
// Orders two rendered result cells ("NULL" first, then integers, floats, bytes).
int compare_value_texts(std::string_view a, std::string_view b);

// Date codec for stored payloads: days since 2000-01-01, proleptic Gregorian.
std::int64_t parse_date(std::string_view text);
std::string format_date(std::int64_t days);

// Renderers for computed numbers.
std::string number_to_text(double v);
std::string format_float(double v);

}  // namespace kivdb
