// Reading and writing numbers as SQL text: signed integers, floats and NUMERIC coefficients.
//
// All readers are total over arbitrary bytes and free of undefined behaviour: a text that is
// not a literal of the grammar gives nullopt, and no reader ever overflows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// An optional single "+" or "-", then one or more ASCII digits and nothing else, within the
// signed 64-bit range. No white space is skipped.
std::optional<std::int64_t> parse_int64_literal(std::string_view text);

// A decimal floating-point literal: optional sign, digits with an optional point (at least
// one digit), an optional exponent ("e"/"E", optional sign, digits); or "inf", "infinity",
// "nan" in any case. No white space is skipped. Magnitudes beyond the double range read as
// infinities, below it as zero.
std::optional<double> parse_float_literal(std::string_view text);

// Shortest text that reads back as the same double, positional (never an exponent), with no
// fractional part when the value is integral: 1.0 -> "1", 1.5e-7 -> "0.00000015",
// -0.0 -> "-0", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string float_to_text(double v);

// Integral values below 2^63 in magnitude as a decimal integer (-0.0 -> "0"), everything else
// as float_to_text.
std::string format_float(double v);

// A coefficient shown with `scale` decimals, "-" whenever it is negative:
// (-50, 2) -> "-0.50", (5, 3) -> "0.005", (7, 0) -> "7".
std::string format_numeric(std::int64_t coefficient, std::uint16_t scale);

// float_to_text, with negative zero written "0".
std::string float_to_text_unsigned_zero(double v);

// Fixed notation with exactly two decimals: 1 -> "1.00", NaN -> "NaN", infinities as above.
std::string float_two_decimal_text(double v);

// Integral values below 2^63 in magnitude as a decimal integer, everything else as
// float_two_decimal_text.
std::string format_float_two_decimals(double v);

}  // namespace kivdb
