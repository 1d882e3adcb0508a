// Positional parameters ($1, $2, ...) of a statement text and their replacement by values.
//
// A placeholder is "$" followed by its whole run of digits ($10 is the tenth parameter), where
// the "$" does not continue a word (a$1 is a name) and stands outside quoted strings, quoted
// names, dollar-quoted bodies and comments, and outside the body of a PREPARE, whose $n are its
// own. Values never become SQL: a value goes into the text bare only when it is a plain decimal
// numeral; every other value becomes a quoted string literal with its quotes doubled, and NULL
// the bare word NULL. A parameter whose type the client declared goes in as a literal of that
// type, as $1::type would read it; a numeral whose parameter has a type it would not read as
// bare goes in as a quoted literal of that type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/value.h"

namespace kivdb {

// One parameter value as text; nullopt is SQL NULL.
using ParameterValue = std::optional<std::string>;

// One placeholder of a text: its bytes [begin, end) and its number n.
struct PlaceholderSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t number = 0;
};

// The clause word ("LIMIT" or "OFFSET") the placeholder at `begin` stands right after as its
// row count; empty when it stands elsewhere.
std::string_view row_count_clause(std::string_view text, std::size_t begin);

// The text's placeholders in text order.
std::vector<PlaceholderSpan> find_placeholders(std::string_view text);

// Highest n among the text's placeholders, 0 when there is none. A digit run too long for
// 64 bits counts as the largest value.
std::uint64_t highest_parameter(std::string_view text);

// Whether the text is a plain decimal numeral: an optional sign, then digits with an optional
// fraction, or a fraction alone ("5", "-0.25", "+.5"). No exponent, no blanks.
bool is_plain_numeral(std::string_view text);

// The type a parameter is read as.
struct BoundType {
    ValueType type = ValueType::Text;  // Array for every array type
    std::string name;                  // the SQL name it is cast to; empty: type_name(type)
    // Declared by the client (Parse's OID, PREPARE's type list): every value, NULL too, reads as
    // the type wherever the statement uses it. Otherwise the type is what the statement uses the
    // parameter as, which only a numeral's bare form could misread.
    bool declared = false;
};
// Nothing when the statement leaves the parameter to its value.
using ParameterType = std::optional<BoundType>;

// The type a client declares by a PostgreSQL type OID (int4[] is 1007); nothing for 0 and for
// OIDs with no type of the engine's, which are read from their text.
ParameterType declared_type_of_oid(std::int32_t oid);
// The type the statement uses a parameter as (its column's, its cast's).
BoundType used_type(ValueType type);

// The SQL form of one value: NULL, the numeral itself, or a quoted literal ('O''Neil'). A
// declared type keeps a numeral bare only when it reads bare as a value of the type (5 for an
// INTEGER, 2.5 for a NUMERIC) and casts every other value to it, a text type's too
// (('2024-02-29'::DATE), (NULL::UUID), ('{1,2}'::int4[]), ('abc'::VARCHAR)). A used type casts
// only a numeral that would not read bare as it (('20240229'::DATE), ('32767'::SMALLINT)).
std::string render_parameter(const ParameterValue& value, const ParameterType& type = {});

// The text with each placeholder $n that has a type name (`names` holds $1's first) cast to it,
// ($n::DATE), so that its value reads as that type wherever the statement uses it; one of an
// integer type right after LIMIT or OFFSET stays as it is, a row count of any integer type.
std::string with_declared_types(std::string_view text, std::span<const std::string> names);

// Replaces every placeholder in one pass over the text; inserted values are never scanned
// again. A whole number right after LIMIT or OFFSET goes in bare, whatever its type. `types` holds
// the type of each parameter ($1 first), or fewer: the rest are untyped. Fails with "there is no
// parameter $n" for a placeholder without a value ($0, or n beyond the values given).
Result<std::string> substitute_parameters(std::string_view text,
                                          std::span<const ParameterValue> values,
                                          std::span<const ParameterType> types = {});

}  // namespace kivdb
