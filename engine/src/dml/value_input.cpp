// Turning written and evaluated texts into stored values.
#include "dml/value_input.h"

#include <algorithm>
#include <cmath>

#include "core/char_padding.h"
#include "core/boolean_text.h"
#include "core/decimal.h"
#include "core/fraction_digits.h"
#include "core/integer_range.h"
#include "core/interval_input.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/numeric_nan.h"
#include "core/quoting.h"
#include "core/saturating_math.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/uuid_text.h"
#include "core/zoned_time.h"
#include "dml/row_validation.h"
#include "expr/eval_expr.h"
#include "expr/functions/array_text.h"
#include "expr/functions/bytea_text.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/json_value.h"
#include "expr/literal_forms.h"
#include "expr/value_text.h"
#include "schema/generated_columns.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

bool is_quoted_literal(std::string_view item) {
    if (item.size() < 2 || item.front() != '\'') return false;
    // From quote to quote: a bulk INSERT reads thousands of these.
    for (std::size_t i = item.find('\'', 1); i != std::string_view::npos;
         i = item.find('\'', i + 2)) {
        // A doubled quote stays inside the literal.
        if (i + 1 < item.size() && item[i + 1] == '\'') continue;
        return i + 1 == item.size();
    }
    return false;
}

// A short run of digits with an optional sign: the common VALUES item, a number without
// asking the float reader (which takes every such run too).
bool is_short_integer(std::string_view item) {
    if (!item.empty() && (item.front() == '-' || item.front() == '+')) item.remove_prefix(1);
    return !item.empty() && item.size() <= 18 &&
           std::all_of(item.begin(), item.end(), [](char c) { return is_ascii_digit(c); });
}

bool is_number(std::string_view item) {
    return is_short_integer(item) || parse_float_literal(item).has_value();
}

// A run of decimal digits with an optional sign, however long.
bool parse_int64_digits(std::string_view text) {
    std::string_view t = trim(text);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

Error bad_input(std::string_view type, std::string_view text) {
    return Error{"invalid input syntax for type " + std::string(type) + ": \"" + std::string(text) +
                 "\""};
}

// The type an integer column's input errors name (a SERIAL column's is integer).
std::string_view integer_input_name(ValueType type) {
    if (type == ValueType::BigInt) return "bigint";
    return type == ValueType::SmallInt ? "smallint" : "integer";
}

std::optional<std::int64_t> read_integer(std::string_view word) {
    word = trim(word);
    if (std::optional<std::int64_t> v = parse_int64_literal(word)) return v;
    std::optional<double> f = parse_float_literal(word);
    if (!f || !std::isfinite(*f) || std::fabs(*f) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*f));
}

// VARCHAR(n) and CHAR(n) take at most n characters; blanks past the n-th are cut off rather
// than refused, as PostgreSQL does. A CHAR(n) value is kept blank-padded to n, as PostgreSQL
// stores and shows it, so that its keys, groups and DISTINCT meet 'ab' and 'ab  ' as one value.
Result<Value> bounded_text(const ColumnDef& column, std::string_view text) {
    const bool bounded = column.length && (column.value_type == ValueType::Varchar ||
                                           column.value_type == ValueType::Char);
    if (!bounded) return Value::typed_text(std::string(text), column.value_type);
    const std::string_view kept = first_utf8_chars(text, *column.length);
    if (text.find_first_not_of(' ', kept.size()) != std::string_view::npos) {
        const char* type =
            column.value_type == ValueType::Char ? "character(" : "character varying(";
        return Error{"value too long for type " + std::string(type) +
                     std::to_string(*column.length) + ")"};
    }
    if (column.value_type == ValueType::Char) {
        return Value::typed_text(blank_padded(kept, *column.length), column.value_type);
    }
    return Value::typed_text(std::string(kept), column.value_type);
}

// numeric_for_column for the common short value, without GMP; nothing for any other.
std::optional<Result<Value>> short_numeric_for_column(const ColumnDef& column,
                                                      std::string_view text) {
    const std::optional<ShortDecimal> read = parse_short_decimal(text);
    if (!read) return std::nullopt;
    ShortDecimal kept = *read;
    if (const std::optional<NumericModifier>& modifier = column.numeric_modifier) {
        std::optional<Result<ShortDecimal>> fitted =
            fit_short_numeric(*read, modifier->precision, modifier->scale);
        if (!fitted) return std::nullopt;
        if (!*fitted) return Result<Value>(Error{fitted->error()});
        kept = **fitted;
    }
    return Result<Value>(
        Value::numeric_scaled(kept.coefficient, static_cast<std::uint16_t>(kept.scale)));
}

// A NUMERIC keeps every digit it is given; a declared NUMERIC(p, s) rounds to s decimals and
// refuses a value that then needs more than p digits.
Result<Value> numeric_for_column(const ColumnDef& column, std::string_view text) {
    // NaN has no digits for a NUMERIC(p, s) to limit.
    if (is_nan_word(text)) return numeric_nan();
    if (std::optional<Result<Value>> short_value = short_numeric_for_column(column, text)) {
        return std::move(*short_value);
    }
    const std::optional<Decimal> read = Decimal::parse(text);
    if (!read) return bad_input("numeric", text);
    const std::optional<NumericModifier>& modifier = column.numeric_modifier;
    Result<Decimal> kept = modifier ? fit_numeric(*read, modifier->precision, modifier->scale)
                                    : within_numeric_limits(*read);
    if (!kept) return Error{kept.error()};
    return numeric_value(*kept);
}

// A TIMESTAMP(p), TIMESTAMPTZ(p), TIME(p) or INTERVAL(p) value rounded to p fractional digits (an
// interval's microseconds field alone).
void keep_fraction_digits(Value& value, int digits) {
    if (value.value_type != ValueType::Interval) {
        value.int_val = round_to_fraction_digits(value.int_val, digits);
        return;
    }
    const std::int64_t micros = interval_of_stored(value.int_val, value.float_val).micros;
    value.int_val =
        saturating_add(value.int_val, round_to_fraction_digits(micros, digits) - micros);
}

// A TIME text as stored: refused as PostgreSQL refuses it, rounded to a declared TIME(p).
Result<Value> time_for_column(const ColumnDef& column, std::string_view text) {
    const Result<std::int64_t> micros = parse_time_of_day(text);
    if (!micros) return Error{micros.error()};
    Value value = Value::typed_int(*micros, ValueType::Time);
    if (const std::optional<int> digits = declared_fraction_digits(column)) {
        keep_fraction_digits(value, *digits);
    }
    return value;
}

// A TIMETZ kept in format_zoned_time's form, its time rounded to the declared digits.
Result<Value> zoned_time_for_column(const ColumnDef& column, std::string_view text) {
    Result<ZonedTime> zoned = parse_zoned_time(text);
    if (!zoned) return Error{zoned.error()};
    if (const std::optional<int> digits = declared_fraction_digits(column)) {
        zoned->micros = round_to_fraction_digits(zoned->micros, *digits);
    }
    return Value::typed_text(format_zoned_time(*zoned), ValueType::TimeTz);
}

// An array text read as PostgreSQL reads it, each element read as the column's element type
// (with its own input error) and written back in that type's form.
Result<Value> array_for_column(const ColumnDef& column, std::string_view text) {
    Result<fn::ArrayLiteral> array = fn::read_array_literal(text);
    if (!array) return Error{array.error()};
    const ColumnDef element = element_column(column);
    // An integer element is digits: 1.5 is no integer, as the type's own input reads it.
    const bool integers = element.value_type == ValueType::Integer ||
                          element.value_type == ValueType::SmallInt ||
                          element.value_type == ValueType::BigInt;
    for (std::string& item : array->elements) {
        if (is_null_text(item)) continue;
        if (integers && !parse_int64_digits(item)) {
            return bad_input(integer_range_of(element.value_type).name, item);
        }
        Result<Value> read = value_for_column(element, item, true);
        if (!read) return Error{read.error()};
        item = value_to_text(*read);
    }
    return Value::typed_text(fn::write_array_literal(*array), ValueType::Array);
}

}  // namespace

bool is_expression_default(std::string_view text) {
    std::string upper = to_upper_ascii(trim(text));
    if (upper == "CURRENT_TIMESTAMP" || upper == "CURRENT_DATE" || upper == "CURRENT_TIME" ||
        upper == "LOCALTIMESTAMP" || upper == "LOCALTIME" || upper == "CURRENT_USER") {
        return true;
    }
    if (expr::typed_literal_as_cast(trim(text))) return true;
    return upper.find('(') != std::string::npos && upper.back() == ')';
}

std::optional<LiteralKind> literal_item_kind(std::string_view item) {
    if (iequals_ascii(item, "NULL")) return LiteralKind{ItemValue::Kind::Null, false};
    if (iequals_ascii(item, "DEFAULT")) return LiteralKind{ItemValue::Kind::Default, false};
    if (is_quoted_literal(item)) return LiteralKind{ItemValue::Kind::Text, true};
    if (is_number(item) || iequals_ascii(item, "TRUE") || iequals_ascii(item, "FALSE")) {
        return LiteralKind{ItemValue::Kind::Text, false};
    }
    return std::nullopt;
}

void append_literal_content(std::string_view item, LiteralKind kind, std::string& out) {
    if (kind.kind != ItemValue::Kind::Text) return;
    if (!kind.quoted) {
        out += item;
        return;
    }
    const std::string_view inside = item.substr(1, item.size() - 2);
    // Most literals hold no doubled quote: their content is the text between the quotes.
    if (inside.find('\'') == std::string_view::npos) {
        out += inside;
    } else {
        out += unquote_literal(item);
    }
}

std::optional<ItemValue> literal_item_value(std::string_view item) {
    item = trim(item);
    const std::optional<LiteralKind> kind = literal_item_kind(item);
    if (!kind) return std::nullopt;
    ItemValue value{kind->kind, "", kind->quoted};
    append_literal_content(item, *kind, value.text);
    return value;
}

Result<ItemValue> evaluate_item(Engine& engine, std::string_view item) {
    if (std::optional<ItemValue> literal = literal_item_value(item)) return std::move(*literal);
    item = trim(item);
    // Built-in expressions (sequence functions among them) evaluate here; what the evaluator
    // does not know (routines) goes through a SELECT of the item.
    std::string value = eval_expr(item, {}, TableDef{}, &engine);
    if (!is_error_text(value)) {
        if (is_null_cell(value)) return ItemValue{ItemValue::Kind::Null, "", false};
        return ItemValue{ItemValue::Kind::Text, std::move(value), false};
    }
    QueryResult result = run_nested_statement(engine, "SELECT " + std::string(item));
    if (!result.ok || result.rows.empty() || result.rows[0].empty()) {
        return Error{error_message_of(value)};
    }
    const std::string& cell = result.rows[0][0];
    if (is_null_cell(cell)) return ItemValue{ItemValue::Kind::Null, "", false};
    return ItemValue{ItemValue::Kind::Text, cell, false};
}

Result<Value> value_for_column(const ColumnDef& column, std::string_view text, bool quoted) {
    ValueType type = column.value_type;
    if (type == ValueType::Array) {
        if (!quoted && iequals_ascii(trim(text), "NULL")) return Value::null();
        return array_for_column(column, text);
    }
    if (is_json_type(type) && (quoted || !iequals_ascii(trim(text), "NULL"))) {
        // A JSON column holds only JSON texts, as given; a JSONB column their normal form.
        if (type == ValueType::Jsonb) {
            Result<std::string> normal = fn::jsonb_text(text);
            if (!normal) return Error{normal.error()};
            return Value::typed_text(std::move(*normal), type);
        }
        if (Result<fn::JsonValue> parsed = fn::parse_json(text); !parsed) {
            return Error{parsed.error()};
        }
    }
    if (type == ValueType::Bytea) {
        // A BYTEA column holds bytes in their "\\x" form, whichever input form wrote them.
        std::string bytes = fn::bytea_input(text);
        if (is_error_text(bytes)) return Error{error_message_of(bytes)};
        return Value::typed_text(std::move(bytes), type);
    }
    const bool as_text = is_text_type(type) && type != ValueType::Uuid && type != ValueType::TimeTz;
    if (as_text) return bounded_text(column, text);
    if (!quoted && iequals_ascii(trim(text), "NULL")) return Value::null();
    std::string read_as;  // a date or time written out as the stored value's reader takes it
    switch (type) {
        case ValueType::Uuid: {
            Result<std::string> uuid = read_uuid(text);
            if (!uuid) return Error{uuid.error()};
            return Value::typed_text(std::move(*uuid), ValueType::Uuid);
        }
        case ValueType::Integer:
        case ValueType::SmallInt:
        case ValueType::BigInt:
        case ValueType::Serial: {
            const IntegerRange range = integer_range_of(type);
            // A quoted text is integer input, digits alone ('7.5' and '12e3' do not read); a
            // number written bare is rounded to the column, as an assignment casts it.
            std::optional<std::int64_t> v =
                quoted ? parse_int64_literal(trim(text)) : read_integer(text);
            const bool in_range = v && !integer_range_error(range, *v);
            if (!in_range && quoted && (v || parse_int64_digits(text))) {
                return Error{integer_text_range_error(range, text)};
            }
            if (!v && !quoted && parse_float_literal(trim(text)))
                return Error{std::string(range.name) + " out of range"};
            if (!v) return bad_input(integer_input_name(type), text);
            if (auto out_of_range = integer_range_error(range, *v)) return Error{*out_of_range};
            return Value::typed_int(*v, type == ValueType::Integer || type == ValueType::SmallInt
                                            ? ValueType::Integer
                                            : ValueType::BigInt);
        }
        case ValueType::Boolean: {
            std::optional<bool> v = parse_boolean_text(text);
            if (!v) return bad_input("boolean", text);
            return Value::boolean(*v);
        }
        case ValueType::Date:
        case ValueType::Timestamp:
        case ValueType::TimestampTz: {
            Result<std::string> input = fn::datetime_input_text(text, type);
            if (!input) return Error{error_message_of(input.error())};
            read_as = std::move(*input);
            text = read_as;
            break;
        }
        case ValueType::Numeric:
            return numeric_for_column(column, text);
        case ValueType::Time:
            return time_for_column(column, text);
        case ValueType::TimeTz:
            return zoned_time_for_column(column, text);
        case ValueType::Interval:
            if (auto refused = interval_input_error(text)) return Error{*refused};
            break;
        case ValueType::Real:
        case ValueType::DoublePrecision:
            if (!parse_float_literal(trim(text))) return bad_input("double precision", text);
            if (auto too_large = float_input_range_error(text, type == ValueType::Real)) {
                return Error{*too_large};
            }
            break;
        default:
            break;
    }
    if (trim(text).empty()) return bad_input(to_lower_ascii(type_name(type)), text);
    std::string literal = "'";
    for (char c : text) {
        literal.push_back(c);
        if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    Value value = parse_value(literal, type);
    if (const std::optional<int> digits = declared_fraction_digits(column);
        digits && !value.is_null) {
        keep_fraction_digits(value, *digits);
    }
    return value;
}

Result<Value> cell_for_column(const ColumnDef& column, std::string_view cell) {
    if (is_null_cell(cell)) return Value::null();
    return value_for_column(column, cell, true);
}

Result<Value> computed_cell_for_column(const ColumnDef& column, std::string_view cell) {
    if (is_null_cell(cell)) return Value::null();
    // A computed text spelling NULL is a text, never SQL NULL: it keeps the input-text reading.
    return value_for_column(column, cell, iequals_ascii(trim(cell), "NULL"));
}

Result<Value> default_for_column(Engine& engine, std::size_t table, std::size_t column) {
    std::optional<std::string> text = column_default_text(engine, table, column);
    // A generated column has no default: the write computes it once the row is complete.
    if (!text || generated_mark_expression(*text)) return Value::null();
    const ColumnDef& col = engine.store().tables[table].columns[column];
    // A bigint or smallint identity column draws from the sequence it owns.
    if (is_identity_mark(*text)) {
        text = owned_sequence_default(engine.store().tables[table].name, col.name);
    }
    if (!is_expression_default(*text)) return value_for_column(col, *text, true);
    Result<ItemValue> item = evaluate_item(engine, *text);
    if (!item) return Error{item.error()};
    if (item->kind != ItemValue::Kind::Text) return Value::null();
    return value_for_column(engine.store().tables[table].columns[column], item->text, item->quoted);
}

std::string sql_literal(const Value& value) {
    if (value.is_null) return "NULL";
    if (value.value_type == ValueType::Boolean) return value.int_val != 0 ? "TRUE" : "FALSE";
    std::string text = value_to_text(value);
    if (!is_text_type(value.value_type)) {
        // Only finite numbers go bare ("Infinity" would read as a name); a negative one is
        // bracketed so that a "-" written before it cannot make "--" start a comment.
        if (std::optional<double> number = parse_float_literal(text);
            number && std::isfinite(*number)) {
            return text.front() == '-' ? "(" + text + ")" : text;
        }
    }
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

}  // namespace kivdb
