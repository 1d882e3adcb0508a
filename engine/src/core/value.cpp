// Values and value types: the type table, literal parsing, display text and ordering.
#include "core/value.h"

#include <array>
#include <bit>
#include <utility>

#include "core/boolean_text.h"
#include "core/decimal.h"
#include "core/float_order.h"
#include "core/interval_input.h"
#include "core/null_cell.h"
#include "core/numeric_nan.h"
#include "core/row_slot.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/zoned_time.h"

namespace kivdb {

namespace {

// Turns literal text into typed values, turns values back into display text and orders them, with
// one type table as the shared reference. A literal passes through parse_value, which strips
// quotes and settles NULL, and then convert_literal, which picks a reader by the declared type and
// builds the Value. The payload lands in int_val, float_val or text depending on the type, so
// cell_text and compare_values have to look in the same field that convert_literal filled. NUMERIC
// has two forms, a scaled coefficient or a text, and an interval uses both number fields. The
// tables are constants, so nothing is remembered between calls.
constexpr std::uint8_t kLastTypeCode = 21;

// The position of a row is its type code, so rows cannot be reordered. is_known_code treats a row
// whose oid is 0 as no type.
struct TypeInfo {
    std::string_view name;
    std::int32_t oid;
};

// Indexed by type code.
constexpr std::array<TypeInfo, kLastTypeCode + 1> kTypeTable = {{
    {"INTEGER", 23},
    {"BIGINT", 20},
    {"SMALLINT", 21},
    {"BOOLEAN", 16},
    {"TEXT", 25},
    {"SERIAL", 23},
    {"DATE", 1082},
    {"TIMESTAMP", 1114},
    {"NUMERIC", 1700},
    {"REAL", 700},
    {"DOUBLE PRECISION", 701},
    {"VARCHAR", 1043},
    {"CHAR", 1042},
    {"UUID", 2950},
    {"JSON", 114},
    {"BYTEA", 17},
    {"INTERVAL", 1186},
    {"ARRAY", 2277},
    {"TIMESTAMPTZ", 1184},
    {"JSONB", 3802},
    {"TIME", 1083},
    {"TIMETZ", 1266},
}};

// Names are held in upper case because parse_type_name folds the input to upper case before
// comparing.
struct TypeAlias {
    std::string_view name;
    ValueType type;
};

// TEXT needs no row, since a name not found here reads as Text. The array size must match the
// rows: a spare row would have an empty name and code 0, so an empty type name would read as
// Integer.
constexpr std::array<TypeAlias, 35> kTypeAliases = {{
    {"INT", ValueType::Integer},
    {"INT4", ValueType::Integer},
    {"INTEGER", ValueType::Integer},
    {"INT8", ValueType::BigInt},
    {"BIGINT", ValueType::BigInt},
    {"INT2", ValueType::SmallInt},
    {"SMALLINT", ValueType::SmallInt},
    {"BOOL", ValueType::Boolean},
    {"BOOLEAN", ValueType::Boolean},
    {"SERIAL", ValueType::Serial},
    {"BIGSERIAL", ValueType::Serial},
    {"DATE", ValueType::Date},
    {"TIMESTAMP", ValueType::Timestamp},
    {"TIMESTAMPTZ", ValueType::TimestampTz},
    {"TIME", ValueType::Time},
    {"TIMETZ", ValueType::TimeTz},
    {"NUMERIC", ValueType::Numeric},
    {"DECIMAL", ValueType::Numeric},
    {"MONEY", ValueType::Numeric},
    {"REAL", ValueType::Real},
    {"FLOAT4", ValueType::Real},
    {"FLOAT", ValueType::DoublePrecision},
    {"FLOAT8", ValueType::DoublePrecision},
    {"VARCHAR", ValueType::Varchar},
    {"CHARACTER VARYING", ValueType::Varchar},
    {"CHAR", ValueType::Char},
    {"CHARACTER", ValueType::Char},
    {"BPCHAR", ValueType::Char},
    {"UUID", ValueType::Uuid},
    {"JSON", ValueType::Json},
    {"JSONB", ValueType::Jsonb},
    {"BYTEA", ValueType::Bytea},
    {"BLOB", ValueType::Bytea},
    {"BINARY", ValueType::Bytea},
    {"INTERVAL", ValueType::Interval},
}};

std::size_t type_index(ValueType type) { return static_cast<std::size_t>(type); }

// The range test comes first because it guards the table access: code 22 would index past the last
// row.
bool is_known_code(ValueType type) {
    return static_cast<std::uint8_t>(type) <= kLastTypeCode &&
           kTypeTable[type_index(type)].oid != 0;
}

// Drops one pair of enclosing quotes. Returns the inside and whether it was single-quoted
// (so that doubled quotes inside must be undone).
std::pair<std::string_view, bool> unquote(std::string_view text) {
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing quote.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return {text.substr(1, text.size() - 2), false};
    }
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return {text.substr(1, text.size() - 2), true};
    }
    return {text, false};
}

std::string undouble_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skips the second quote of a pair, so it''s becomes it's and four quotes in a row become
        // two. A single quote without a partner is kept.
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
    }
    return out;
}

// A text that is no boolean reads as false here: this reader never fails.
bool read_boolean(std::string_view word) { return parse_boolean_text(word).value_or(false); }

// Leaves the other fields at their defaults. Value's equality compares all fields, so a stray text
// or scale would make equal payloads unequal.
Value int_of(std::int64_t v, ValueType code) {
    Value out;
    out.int_val = v;
    out.value_type = code;
    return out;
}

Value float_of(double v, ValueType code) {
    Value out;
    out.float_val = v;
    out.value_type = code;
    return out;
}

// Takes the string by value and moves it in, so a caller that hands over a temporary pays for no
// second copy.
Value text_of(std::string v, ValueType code) {
    Value out;
    out.text = std::move(v);
    out.value_type = code;
    return out;
}

// An interval as stored; one no value can hold takes the fallback, the zero interval.
Value interval_of(const IntervalParts& parts) {
    // The fallback leaves float_val at 0.0 too, so both halves of the stored interval agree on
    // zero.
    if (interval_range_error(parts)) return int_of(0, ValueType::Interval);
    // The total span goes into int_val, which is what compare_values orders by. The day fields go
    // into float_val, and cell_text needs both to write the interval back.
    Value out = int_of(interval_span_micros(parts), ValueType::Interval);
    out.float_val = interval_day_fields(parts);
    return out;
}

// Conversion of an unquoted, non-NULL literal by the declared type. `inside` is the literal
// after unquoting; `single_quoted` says whether doubled quotes in it must be undone.
Value convert_literal(std::string_view inside, bool single_quoted, ValueType type) {
    // Two views are kept on purpose: number, date and time readers get the trimmed word, while the
    // text types further down keep the blanks inside their quotes.
    const std::string_view word = trim(inside);
    switch (type) {
        case ValueType::Integer:
        case ValueType::SmallInt:
            // The result carries the code Integer even for a SMALLINT declaration, and no check
            // against the 16-bit or 32-bit range is made here.
            return int_of(parse_int64_literal(word).value_or(0), ValueType::Integer);
        case ValueType::BigInt:
        case ValueType::Serial:
            // SERIAL values carry the code BigInt, so the column's declared type and the value's
            // own type differ.
            return int_of(parse_int64_literal(word).value_or(0), ValueType::BigInt);
        case ValueType::Boolean:
            return int_of(read_boolean(word) ? 1 : 0, ValueType::Boolean);
        case ValueType::Date:
            return int_of(parse_date(word), ValueType::Date);
        case ValueType::Timestamp:
            return int_of(parse_timestamp(word), ValueType::Timestamp);
        case ValueType::TimestampTz:
            return int_of(parse_timestamptz(word), ValueType::TimestampTz);
        case ValueType::Time: {
            const Result<std::int64_t> micros = parse_time_of_day(word);
            // A time that cannot be read becomes 0, which is midnight.
            return int_of(micros ? *micros : 0, ValueType::Time);
        }
        case ValueType::Numeric:
            // NaN is tested before the decimal reader because an unreadable number falls back to
            // zero, and NaN must not end up there.
            if (is_nan_word(word)) return numeric_nan();
            return numeric_value(Decimal::parse(word).value_or(Decimal{}));
        case ValueType::Real:
            // REAL keeps single precision: what it holds is the nearest float.
            return float_of(static_cast<float>(parse_float_literal(word).value_or(0.0)), type);
        case ValueType::DoublePrecision:
            return float_of(parse_float_literal(word).value_or(0.0), type);
        case ValueType::Interval:
            return interval_of(parse_interval(inside));
        case ValueType::Uuid:
            // UUID is a text type but takes the trimmed word, unlike the other text types, so
            // blanks inside its quotes are dropped.
            return text_of(single_quoted ? undouble_quotes(word) : std::string(word), type);
        case ValueType::TimeTz: {
            const Result<std::string> written = zoned_time_text(word);
            // The text is rewritten in the one form format_zoned_time produces. Unreadable input
            // becomes midnight at offset 0, written in that same form.
            return text_of(written ? *written : format_zoned_time({}), type);
        }
        case ValueType::Text:
        case ValueType::Varchar:
        case ValueType::Char:
        case ValueType::Json:
        case ValueType::Jsonb:
        case ValueType::Bytea:
        case ValueType::Array:
            break;
    }
    // A code outside the enum matches no case and arrives here, where it is stored as Text so that
    // the value never carries an unknown tag.
    if (!is_known_code(type)) type = ValueType::Text;
    return text_of(single_quoted ? undouble_quotes(inside) : std::string(inside), type);
}

__extension__ using Int128 = __int128;

// A scale step whose power of ten times a 64-bit coefficient stays within 128 bits.
constexpr std::uint16_t kWidestScaleStep = 18;

// Gives 1 for n of 0 or less. The caller keeps n at 18 or below; 10^38 is the last power a signed
// 128-bit integer can hold.
Int128 power_of_ten(int n) {
    Int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Needs just operator<, so it serves 64-bit and 128-bit integers alike.
template <typename T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// string_view's compare promises only a sign, so the result is brought to -1, 0 or 1. A prefix
// sorts before the longer text: "ab" comes before "abc".
int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// The cast alone would let any byte through, for example 200; such a code becomes Text before it
// can reach a switch or the table.
ValueType value_type_from_code(std::uint8_t code) {
    const auto type = static_cast<ValueType>(code);
    return is_known_code(type) ? type : ValueType::Text;
}

// compare_values relies on this list to decide that text holds the payload. A new type stored as
// text must be added here, or its int_val would be compared instead.
bool is_text_type(ValueType type) {
    switch (type) {
        case ValueType::Text:
        case ValueType::Varchar:
        case ValueType::Char:
        case ValueType::Uuid:
        case ValueType::Json:
        case ValueType::Jsonb:
        case ValueType::Bytea:
        case ValueType::Array:
        case ValueType::TimeTz:
            return true;
        default:
            return false;
    }
}

bool is_json_type(ValueType type) { return type == ValueType::Json || type == ValueType::Jsonb; }

bool is_float_type(ValueType type) {
    return type == ValueType::Real || type == ValueType::DoublePrecision;
}

bool is_numeric_type(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
        case ValueType::Numeric:
            return true;
        default:
            return is_float_type(type);
    }
}

// The type stays at its default, Text, so a NULL does not remember the type it was declared with.
Value Value::null() {
    Value v;
    v.is_null = true;
    return v;
}

Value Value::integer(std::int64_t v) { return int_of(v, ValueType::Integer); }
Value Value::bigint(std::int64_t v) { return int_of(v, ValueType::BigInt); }
Value Value::boolean(bool v) { return int_of(v ? 1 : 0, ValueType::Boolean); }
Value Value::text_value(std::string v) { return text_of(std::move(v), ValueType::Text); }
// Coefficient 150 with scale 2 is 1.50. The pair is stored as given, so 15 with scale 1 is the
// same number but not equal under Value's operator==.
Value Value::numeric_scaled(std::int64_t coefficient, std::uint16_t scale) {
    Value out = int_of(coefficient, ValueType::Numeric);
    out.scale = scale;
    return out;
}
Value Value::float_value(double v, ValueType type) {
    // REAL is narrowed to float and widened again, so 0.1 is held as about 0.100000001490116, the
    // same rounding convert_literal applies.
    return float_of(type == ValueType::Real ? static_cast<float>(v) : v, type);
}
// The type is taken on trust: the caller must pass one whose payload belongs in int_val. The scale
// stays 0.
Value Value::typed_int(std::int64_t v, ValueType type) { return int_of(v, type); }
Value Value::typed_text(std::string v, ValueType type) { return text_of(std::move(v), type); }

std::string_view type_name(ValueType type) {
    // An unknown code is named TEXT, and type_oid answers 25 for it, in step with
    // value_type_from_code.
    return is_known_code(type) ? kTypeTable[type_index(type)].name : "TEXT";
}

std::int32_t type_oid(ValueType type) {
    return is_known_code(type) ? kTypeTable[type_index(type)].oid : 25;
}

std::optional<ValueType> value_type_of_oid(std::int32_t oid) {
    // The scan stops at the first match, so OID 23 gives Integer (code 0) although SERIAL (code 5)
    // has the same OID.
    for (std::size_t code = 0; code < kTypeTable.size(); ++code) {
        if (oid != 0 && kTypeTable[code].oid == oid) {
            return value_type_from_code(static_cast<std::uint8_t>(code));
        }
    }
    return std::nullopt;
}

ValueType parse_type_name(std::string_view name) {
    // A quoted name ("numeric", as catalog readers write a type) names the type of its exact
    // spelling: the lower-case names are the types, "NUMERIC" quoted is none.
    if (name.find('"') != std::string_view::npos) {
        std::string bare;
        bool quoted = false;
        for (const char c : name) {
            if (c == '"') {
                // Toggling lets one name mix quoted and bare parts: in "varchar"(20) only varchar
                // is held to lower case.
                quoted = !quoted;
                continue;
            }
            if (quoted && c >= 'A' && c <= 'Z') return ValueType::Text;
            bare += c;
        }
        // The copy holds no quote characters, so this recursion goes one level deep.
        return parse_type_name(bare);
    }
    const std::string upper = to_upper_ascii(name);
    const std::string_view u = upper;
    if (u.starts_with("DOUBLE")) return ValueType::DoublePrecision;
    // This has to precede the TIME test: TIMESTAMP WITH TIME ZONE also starts with TIME and
    // contains " TIME ZONE", and would otherwise read as TimeTz.
    if (u.starts_with("TIMESTAMP")) {
        // WITHOUT TIME ZONE does not contain WITH TIME ZONE, so that spelling and a bare TIMESTAMP
        // both stay unzoned.
        const bool zoned =
            u.find("WITH TIME ZONE") != std::string_view::npos || u.starts_with("TIMESTAMPTZ");
        return zoned ? ValueType::TimestampTz : ValueType::Timestamp;
    }
    // Covers the spelled-out forms, with a precision too, as in TIME(3) WITH TIME ZONE. Plain TIME
    // and TIMETZ go on to the alias table.
    if (u.starts_with("TIME") && u.find(" TIME ZONE") != std::string_view::npos) {
        return u.find("WITHOUT") != std::string_view::npos ? ValueType::Time : ValueType::TimeTz;
    }
    // Cuts a length or precision: VARCHAR(20) and NUMERIC (10,2) leave VARCHAR and NUMERIC.
    // Without a parenthesis find gives npos and the whole name is kept.
    const std::string_view base = trim(u.substr(0, u.find('(')));
    for (const TypeAlias& alias : kTypeAliases) {
        if (alias.name == base) return alias.type;
    }
    return ValueType::Text;
}

Value parse_value(std::string_view literal, ValueType type) {
    // Trimming comes first so that the quotes sit at both ends when unquote looks for them. The
    // view points into the caller's literal, which must outlive this call.
    const auto [inside, single_quoted] = unquote(trim(literal));
    // A quoted text is a text whatever it spells: '' and 'NULL' are not NULL.
    if (single_quoted && is_text_type(type)) return convert_literal(inside, true, type);
    // For a type not stored as text, quotes do not protect the word: 'null' declared INTEGER is
    // NULL. Double quotes do not protect it for text types either.
    if (inside.empty() || iequals_ascii(inside, "null")) return Value::null();
    return convert_literal(inside, single_quoted, type);
}

// The null flag is read before the type, so a NULL of any type gives the same marker.
std::string cell_text(const CellView& cell) {
    if (cell.is_null) return std::string(kNullCell);
    switch (cell.value_type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return std::to_string(cell.int_val);
        case ValueType::Boolean:
            return cell.int_val != 0 ? "t" : "f";
        case ValueType::Date:
            return format_date(cell.int_val);
        case ValueType::Timestamp:
            return format_timestamp(cell.int_val);
        case ValueType::TimestampTz:
            return format_timestamptz(cell.int_val);
        case ValueType::Time:
            return format_time_of_day(cell.int_val);
        case ValueType::Numeric:
            // A non-empty text marks the long form of a NUMERIC, and then int_val and scale are
            // not read.
            return cell.text.empty() ? format_numeric(cell.int_val, cell.scale)
                                     : std::string(cell.text);
        case ValueType::Real:
            return float4_text(cell.float_val);
        case ValueType::DoublePrecision:
            return float8_text(cell.float_val);
        case ValueType::Interval:
            return format_interval(interval_of_stored(cell.int_val, cell.float_val));
        case ValueType::Text:
        case ValueType::Varchar:
        case ValueType::Char:
        case ValueType::Uuid:
        case ValueType::Json:
        case ValueType::Jsonb:
        case ValueType::Bytea:
        case ValueType::Array:
        case ValueType::TimeTz:
            break;
    }
    return std::string(cell.text);
}

std::string value_to_text(const Value& value) { return cell_text(CellView::of(value)); }

int compare_values(const Value& a, const Value& b, ValueType declared) {
    // Must come before the is_text_type test, which also accepts TimeTz: byte order would put
    // 09:00:00+00 before 10:00:00+02, though the latter is the earlier instant.
    if (declared == ValueType::TimeTz) {
        return compare_zoned_times(stored_zoned_time(a.text), stored_zoned_time(b.text));
    }
    if (is_text_type(declared)) return compare_bytes(a.text, b.text);
    if (declared == ValueType::Numeric) return compare_numeric_values(a, b);
    if (is_float_type(declared)) return compare_floats(a.float_val, b.float_val);
    // Covers integers, booleans, dates, times and intervals. An interval is ordered by its span
    // alone, so a month and 30 days compare equal.
    return three_way(a.int_val, b.int_val);
}

int compare_value_texts(std::string_view a, std::string_view b) {
    const bool a_null = is_null_cell(a);
    const bool b_null = is_null_cell(b);
    // Two NULL cells are equal, and a NULL sorts before a non-NULL cell.
    if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
    // Integers are tried before floats because a double cannot tell all 64-bit integers apart:
    // 9007199254740993 would round to 9007199254740992.
    if (const auto ia = parse_int64_literal(a)) {
        if (const auto ib = parse_int64_literal(b)) return three_way(*ia, *ib);
    }
    // Also takes mixed pairs: 2 against 10.5 compares as numbers, where bytes would put 10.5
    // first.
    if (const auto fa = parse_float_literal(a)) {
        if (const auto fb = parse_float_literal(b)) return compare_floats(*fa, *fb);
    }
    return compare_bytes(a, b);
}

int compare_numeric_values(const Value& a, const Value& b) {
    const bool short_forms = a.text.empty() && b.text.empty();
    // Settles NaN before any arithmetic: it ranks above every number, and two NaNs are equal.
    if (!short_forms && (is_numeric_nan(a) || is_numeric_nan(b))) {
        return three_way(is_numeric_nan(a) ? 1 : 0, is_numeric_nan(b) ? 1 : 0);
    }
    // With equal scales the coefficients order as the numbers do, so no scaling is needed.
    if (short_forms && a.scale == b.scale) return three_way(a.int_val, b.int_val);
    if (short_forms && a.scale <= kWidestScaleStep && b.scale <= kWidestScaleStep) {
        // Both coefficients at the larger scale still fit 128 bits.
        const Int128 x =
            Int128{a.int_val} * power_of_ten(b.scale > a.scale ? b.scale - a.scale : 0);
        // At most one side is multiplied by more than 1. For 1.5 (15, scale 1) and 1.50 (150,
        // scale 2), x is 15 * 10 = 150 and y is 150, so they are equal.
        const Int128 y =
            Int128{b.int_val} * power_of_ten(a.scale > b.scale ? a.scale - b.scale : 0);
        return three_way(x, y);
    }
    // Takes the rest: a value held as text, or unequal scales with one above 18, where the product
    // might not fit 128 bits.
    return compare(decimal_of(a), decimal_of(b));
}

std::string number_to_text(std::int64_t payload, ValueType type, std::uint16_t scale) {
    // The payload's bits are reinterpreted, not converted: 4607182418800017408 prints as the
    // number 1. REAL payloads too are the bits of a double, not of a float.
    if (is_float_type(type)) return float_to_text(std::bit_cast<double>(payload));
    if (type == ValueType::Numeric) return format_numeric(payload, scale);
    return std::to_string(payload);
}

}  // namespace kivdb
