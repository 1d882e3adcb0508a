// Positional parameters ($1, $2, ...) of a statement text and their replacement by values.
//
// A placeholder is "$" followed by its whole run of digits ($10 is the tenth parameter), where
// the "$" does not continue a word (a$1 is a name) and stands outside quoted strings, quoted
// names, dollar-quoted bodies and comments. Values never become SQL: a value goes into the
// text bare only when it is a plain decimal numeral; every other value becomes a quoted
// string literal with its quotes doubled, and NULL the bare word NULL. A numeral whose
// parameter has a type it would not read as bare goes in as a quoted literal of that type.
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

// The text's placeholders in text order.
std::vector<PlaceholderSpan> find_placeholders(std::string_view text);

// Highest n among the text's placeholders, 0 when there is none. A digit run too long for
// 64 bits counts as the largest value.
std::uint64_t highest_parameter(std::string_view text);

// Whether the text is a plain decimal numeral: an optional sign, then digits with an optional
// fraction, or a fraction alone ("5", "-0.25", "+.5"). No exponent, no blanks.
bool is_plain_numeral(std::string_view text);

// The type a parameter is read as; nothing when the statement leaves it to the value.
using ParameterType = std::optional<ValueType>;

// The SQL form of one value: NULL, the numeral itself, or a quoted literal ('O''Neil'). Of a
// typed parameter, a numeral stays bare only when it reads bare as a value of the type (5 for
// an INTEGER, any numeral for a NUMERIC); one of a text type is quoted, and any other is cast
// to its type (('20240229'::DATE), ('32767'::SMALLINT)), as the server reads a typed value.
std::string render_parameter(const ParameterValue& value, ParameterType type = std::nullopt);

// Replaces every placeholder in one pass over the text; inserted values are never scanned
// again. `types` holds the type of each parameter ($1 first), or fewer: the rest are untyped.
// Fails with "there is no parameter $n" for a placeholder without a value ($0, or n beyond the
// values given).
Result<std::string> substitute_parameters(std::string_view text,
                                          std::span<const ParameterValue> values,
                                          std::span<const ParameterType> types = {});

}  // namespace kivdb
