// TO_CHAR of a number and TO_NUMBER by a template of digit positions and signs ("9G999D99",
// "FM0000.00", "S9.99EEEE", "999PR", "RN").
#pragma once

#include <string>
#include <string_view>

namespace kivdb::fn {

// How the value is rounded and written before it fills the template: a numeric's exact
// decimal digits, an integer's, a bigint's (whose EEEE is exact, as a numeric's, where an
// integer's goes through a double), or a double's (at most 15 significant digits) or a
// real's (at most 6).
enum class NumberKind { Numeric, Integer, BigInt, Double, Real };

// The number's text `value` written by the template, or the template's error.
std::string format_by_number_template(std::string_view value, NumberKind kind,
                                      std::string_view format);

// The numeric `text` holds, read by the template, or an error.
std::string read_by_number_template(std::string_view text, std::string_view format);

}  // namespace kivdb::fn
