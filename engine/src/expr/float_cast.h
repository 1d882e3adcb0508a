// Casts of text to the binary float types, as PostgreSQL's float input and output read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// `text` (blanks and quotes around it ignored) cast to a float type: PostgreSQL's float4 or
// float8 output form, or the error text of a value out of the type's range (too large, or
// nonzero yet too small to hold); nothing when the text reads as no number. `from_real` says
// the text is a REAL's value, which widens as the float it holds (0.1 to 0.10000000149011612).
std::optional<std::string> float_cast_text(std::string_view text, bool single_precision,
                                           bool from_real = false);
// The cast of a text, as float_cast_text reads it, or PostgreSQL's input error for a text that
// reads as no number: a cast never passes on a text its type cannot read.
std::string float_cast_or_error(std::string_view text, bool single_precision,
                                bool from_real = false);
// Whether an upper-cased type name names REAL rather than DOUBLE PRECISION; nothing for a
// name of no float type.
std::optional<bool> single_precision_named(std::string_view upper_type);

}  // namespace kivdb
