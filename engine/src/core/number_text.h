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

// A double as PostgreSQL writes a float8: the shortest digits that read back as the same value,
// positional for decimal exponents -4 to 14 and in exponent form outside them (0.1 + 0.2 ->
// "0.30000000000000004", 1e15 -> "1e+15", 0.00001 -> "1e-05"), "-0", "NaN", "Infinity" and
// "-Infinity".
std::string float8_text(double v);

// A float4 as PostgreSQL writes it: as float8_text over the value's single-precision digits,
// positional for decimal exponents -4 to 5 (1e6 -> "1e+06").
std::string float4_text(double v);

// The shortest digits of a float8 or float4 always written positionally, as keys compare
// them: 1e+20 -> "100000000000000000000", 1.5e-07 -> "0.00000015"; "NaN", "Infinity" and
// "-Infinity" as above.
std::string float8_positional_text(double v);
std::string float4_positional_text(double v);

// A number in exponent form as float output writes it ("-1.5e+15": one digit, optional
// fraction, signed exponent) written positionally ("-1500000000000000"); nothing for any other
// text or an exponent past a float's range.
std::optional<std::string> scientific_as_positional(std::string_view text);

// Integral values below 2^63 in magnitude as a decimal integer (-0.0 -> "0"), everything else
// as float_to_text.
std::string format_float(double v);

// A coefficient shown with `scale` decimals, "-" whenever it is negative:
// (-50, 2) -> "-0.50", (5, 3) -> "0.005", (7, 0) -> "7".
std::string format_numeric(std::int64_t coefficient, std::uint16_t scale);

// float_to_text, with negative zero written "0".
std::string float_to_text_unsigned_zero(double v);

}  // namespace kivdb
