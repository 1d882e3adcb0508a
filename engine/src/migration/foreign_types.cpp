/*
 * Turns a dump's column types into engine type names, and the fields of its COPY rows into SQL
 * literals. A type is cut down to its bare upper-case name and looked up in one table per source
 * system, with TEXT as the answer when nothing matches. A field is tested as written for NULL,
 * booleans and numbers, and its backslash escapes are read only when it becomes a quoted text. No
 * state is kept between calls.
 */
#include "migration/foreign_types.h"

#include <algorithm>
#include <initializer_list>

#include "core/number_text.h"
#include "core/text_util.h"
#include "schema/relog_writers.h"

namespace kivdb {

namespace {

// Base names have to be in upper case, since base_name upper-cases the type and the comparison is
// exact.
struct TypeRow {
    std::string_view engine_type;
    std::initializer_list<std::string_view> base_names;
};

constexpr std::string_view kText = "TEXT";

const TypeRow kPgTypes[] = {
    {"INTEGER", {"INT", "INT4", "INTEGER", "OID"}},
    {"BIGINT", {"INT8", "BIGINT"}},
    {"SMALLINT", {"INT2", "SMALLINT"}},
    {"SERIAL", {"SERIAL", "SERIAL2", "SERIAL4", "SERIAL8", "BIGSERIAL", "SMALLSERIAL"}},
    {"NUMERIC", {"NUMERIC", "DECIMAL", "MONEY"}},
    {"REAL", {"REAL", "FLOAT4"}},
    {"DOUBLE PRECISION", {"FLOAT", "FLOAT8", "DOUBLE", "DOUBLE PRECISION"}},
    {"BOOLEAN", {"BOOL", "BOOLEAN"}},
    {"DATE", {"DATE"}},
    {"TIMESTAMP", {"TIMESTAMP", "TIMESTAMP WITHOUT TIME ZONE"}},
    // An instant stays an instant: a value with its offset must not lose it on the way in.
    {"TIMESTAMPTZ", {"TIMESTAMPTZ", "TIMESTAMP WITH TIME ZONE"}},
};

// The same word can map differently per system: FLOAT is REAL here but DOUBLE PRECISION in the
// PostgreSQL table.
const TypeRow kMysqlTypes[] = {
    {"INTEGER", {"INT", "INTEGER", "MEDIUMINT", "YEAR"}},
    {"SMALLINT", {"TINYINT", "SMALLINT"}},
    {"BIGINT", {"BIGINT"}},
    {"BOOLEAN", {"BOOL", "BOOLEAN", "BIT"}},
    {"SERIAL", {"SERIAL"}},
    {"TIMESTAMP", {"DATETIME", "TIMESTAMP"}},
    {"DATE", {"DATE"}},
    {"NUMERIC", {"DEC", "DECIMAL", "NUMERIC", "FIXED"}},
    {"REAL", {"FLOAT"}},
    {"DOUBLE PRECISION", {"DOUBLE", "DOUBLE PRECISION"}},
};

std::string base_name(std::string_view type) {
    const std::string upper = to_upper_ascii(trim(type));
    // Without a '(' the search gives npos and substr keeps the whole text. So numeric(10, 2) gives
    // NUMERIC, while integer[] gives INTEGER[], which no row holds, and ends as TEXT.
    return std::string(trim(std::string_view(upper).substr(0, upper.find('('))));
}

// The view returned points at a string literal, so it outlives the call and the local base name.
template <std::size_t N>
std::string_view map_type(const TypeRow (&table)[N], std::string_view type) {
    const std::string base = base_name(type);
    for (const TypeRow& row : table) {
        if (std::find(row.base_names.begin(), row.base_names.end(), base) != row.base_names.end()) {
            return row.engine_type;
        }
    }
    return kText;
}

int hex_digit(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

// The byte a backslash escape stands for, from field[i] (the character after the backslash);
// `i` moves past the escape's last character.
char read_escape(std::string_view field, std::size_t& i) {
    static constexpr struct {
        char letter;
        char byte;
    } kLetters[] = {{'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};
    const char c = field[i];
    for (const auto& row : kLetters) {
        if (row.letter == c) {
            ++i;
            return row.byte;
        }
    }
    if (is_octal_digit(c)) {
        int value = 0;
        // At most three digits are taken: \101 runs through 1, 8 and 65, the letter A.
        for (int n = 0; n < 3 && i < field.size() && is_octal_digit(field[i]); ++n, ++i) {
            value = value * 8 + (field[i] - '0');
        }
        // Three digits can reach 511 (\777); only the low eight bits are kept, here 255.
        return static_cast<char>(value & 0xFF);
    }
    // An x with no hex digit after it falls through to the end and stands for itself.
    if (c == 'x' && i + 1 < field.size() && hex_digit(field[i + 1]) >= 0) {
        ++i;
        int value = 0;
        for (int n = 0; n < 2 && i < field.size() && hex_digit(field[i]) >= 0; ++n, ++i) {
            value = value * 16 + hex_digit(field[i]);
        }
        return static_cast<char>(value);
    }
    ++i;
    return c;
}

bool is_null_field(std::string_view field) { return field == "\\N"; }

}  // namespace

bool reads_as_bare_number(std::string_view text) {
    if (parse_int64_literal(text)) return true;
    // The digit test turns away inf and nan, which the float parser may accept but SQL would read
    // as names.
    return parse_float_literal(text) &&
           std::any_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c); });
}

std::string_view map_pg_type(std::string_view type) { return map_type(kPgTypes, type); }

std::string_view map_mysql_type(std::string_view type) { return map_type(kMysqlTypes, type); }

std::string decode_copy_field(std::string_view field) {
    std::string value;
    value.reserve(field.size());
    std::size_t i = 0;
    while (i < field.size()) {
        // A lone backslash at the end escapes nothing and is kept; the check also keeps
        // read_escape inside the field.
        if (field[i] == '\\' && i + 1 < field.size()) {
            ++i;
            value.push_back(read_escape(field, i));
        } else {
            value.push_back(field[i++]);
        }
    }
    return value;
}

std::string copy_field_literal(std::string_view field) {
    // Tested before decoding: a text spelling \N arrives with its backslash doubled, and once
    // decoded it would look just like the NULL marker.
    if (is_null_field(field)) return "NULL";
    if (field == "t") return "TRUE";
    if (field == "f") return "FALSE";
    if (reads_as_bare_number(field)) return std::string(field);
    return quoted_literal(decode_copy_field(field));
}

std::string copy_text_field_literal(std::string_view field) {
    if (is_null_field(field)) return "NULL";
    return quoted_literal(decode_copy_field(field));
}

// Compares with the exact names the tables give, so a new engine type there whose values need
// quotes has to be added here too.
bool is_quoted_type(std::string_view engine_type) {
    return engine_type == kText || engine_type == "DATE" || engine_type == "TIMESTAMP" ||
           engine_type == "TIMESTAMPTZ";
}

}  // namespace kivdb
