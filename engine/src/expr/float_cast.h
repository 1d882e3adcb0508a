// Casts of text to the binary float types, as PostgreSQL's float input and output read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// `text` (blanks and quotes around it ignored) cast to a float type: PostgreSQL's float4 or
// float8 output form, or the error text of a value out of the type's range (too large, or
// nonzero yet too small to hold); nothing when the text reads as no number.
std::optional<std::string> float_cast_text(std::string_view text, bool single_precision);
// Whether an upper-cased type name names REAL rather than DOUBLE PRECISION; nothing for a
// name of no float type.
std::optional<bool> single_precision_named(std::string_view upper_type);

}  // namespace kivdb
