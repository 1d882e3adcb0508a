// core/ owns: the ground records: Value and ValueType, TableStore, QueryResult, Result, Statement,
//         the text scanners and keyword helpers, the tuning table.
//       uses: nothing outside core/ (the standard library only).
//       used by: every other engine folder, the server and the tests.
//
// Typed SQL values and value types: parsing literal text into values and rendering them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_codec.h"   // parse_date, format_date: the DATE codec
#include "core/number_text.h"  // float_to_text, format_float, format_numeric

namespace kivdb {

// One-byte type tag shared by values and columns; stored in checkpoints, so codes are fixed.
enum class ValueType : std::uint8_t {
    Integer = 0,
    BigInt = 1,
    SmallInt = 2,
    Boolean = 3,
    Text = 4,
    Serial = 5,
    Date = 6,       // days since 2000-01-01 (negative before it)
    Timestamp = 7,  // microseconds since 2000-01-01 00:00:00 (negative before it)
    Numeric = 8,    // coefficient in int_val with its scale, or the text of a longer one
    Real = 9,
    DoublePrecision = 10,
    Varchar = 11,
    Char = 12,
    Uuid = 13,
    Json = 14,
    Bytea = 15,
    Interval = 16,  // microseconds (a month as 30 days, a day as 24 hours)
    Array = 17,
    TimestampTz = 18,  // microseconds since 2000-01-01 00:00:00 UTC
    Jsonb = 19,        // kept in jsonb's normal form (keys ordered, last duplicate wins)
    Time = 20,         // microseconds since midnight, 0 to 86,400,000,000 (24:00:00)
    TimeTz = 21,       // a time of day and its UTC offset, as core/zoned_time.h writes them
};

// Maps a stored code to its type; any unknown code reads as Text.
ValueType value_type_from_code(std::uint8_t code);
// Whether the type keeps its payload in `text` (TEXT, VARCHAR, CHAR, UUID, JSON, JSONB,
// BYTEA, ARRAY, TIMETZ).
bool is_text_type(ValueType type);
// Whether the type is JSON or JSONB.
bool is_json_type(ValueType type);
// Whether the type keeps its payload in `float_val` (REAL, DOUBLE PRECISION).
bool is_float_type(ValueType type);
// Whether the type is a number: an integer type, SERIAL, NUMERIC or a float type.
bool is_numeric_type(ValueType type);

// A typed SQL value. All six fields are present in every value; the NULL value is
// {"", 0, 0.0, true, Text, 0}. `scale` is a NUMERIC's count of decimals (its value is
// int_val / 10^scale, or its text when the coefficient needs more than 64 bits).
struct Value {
    std::string text;
    std::int64_t int_val = 0;
    double float_val = 0.0;
    bool is_null = false;
    ValueType value_type = ValueType::Text;
    std::uint16_t scale = 0;

    static Value null();
    static Value integer(std::int64_t v);  // code Integer
    static Value bigint(std::int64_t v);   // code BigInt
    static Value boolean(bool v);
    static Value text_value(std::string v);  // code Text
    // A NUMERIC of coefficient / 10^scale.
    static Value numeric_scaled(std::int64_t coefficient, std::uint16_t scale);
    static Value float_value(double v, ValueType type = ValueType::DoublePrecision);
    // A payload in int_val (DATE, TIMESTAMP, INTERVAL, ...) or in text, under the given code.
    static Value typed_int(std::int64_t v, ValueType type);
    static Value typed_text(std::string v, ValueType type);

    bool operator==(const Value&) const = default;
};

// SQL name of a type ("INTEGER", "DOUBLE PRECISION", ...).
std::string_view type_name(ValueType type);
// PostgreSQL type OID announced to clients.
std::int32_t type_oid(ValueType type);
// The value type announced as `oid`, the first in code order (23 is INTEGER); nothing for an
// OID no value type is announced as.
std::optional<ValueType> value_type_of_oid(std::int32_t oid);
// Reads a declared type name (aliases, lengths, any case); unknown names give Text.
ValueType parse_type_name(std::string_view name);

// Literal text (as written in a statement or a file) to a value of the declared type. Never
// fails: white space is trimmed, one pair of enclosing quotes removed ('' inside becomes '), a
// quoted literal of a text type stays that text ('' and 'NULL' too), else an empty text or the
// word null in any case gives NULL, and a literal that does not fit its type takes the type's
// fixed fallback (0, 0.0, false).
// Storage classes: SMALLINT is stored as INTEGER, SERIAL as BIGINT.
Value parse_value(std::string_view literal, ValueType type);
// Text of a value by its own type, as a result cell: NULL is kNullCell.
std::string value_to_text(const Value& value);
struct CellView;
// The same text for a value read in place (core/row_slot.h), without copying it out first.
std::string cell_text(const CellView& cell);

// Orders two stored values by the class of the declared type (bytes, float or integer):
// negative, zero or positive. NULL flags are not consulted; floats order as compare_floats
// (core/float_order.h) orders them, NaN above every number.
int compare_values(const Value& a, const Value& b, ValueType declared);
// Orders two NUMERIC values (or integers) by the numbers they hold: 1.5 equals 1.50.
int compare_numeric_values(const Value& a, const Value& b);
// Orders two rendered result cells: kNullCell first, then as integers when both read as
// integers, as floats when both read as floats (NaN above every number), else byte-wise.
int compare_value_texts(std::string_view a, std::string_view b);

// Renders a bare payload by type: REAL and DOUBLE PRECISION payloads are the bits of a
// double, NUMERIC payloads a coefficient at `scale`, every other type a decimal integer.
std::string number_to_text(std::int64_t payload, ValueType type, std::uint16_t scale = 0);

}  // namespace kivdb
