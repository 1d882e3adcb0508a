// Number literals to values and values to text, without undefined behaviour on any input.
#include "core/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// 2^63, one more than kInt64Max: the magnitude of kInt64Min, which only an unsigned type can hold.
constexpr std::uint64_t kInt64MinMagnitude = std::uint64_t{1} << 63;

// Integral values below 2^63 in magnitude as a decimal integer (-0.0 -> "0").
std::optional<std::string> integral_text(double v) {
    // The bound is exact as a double, and the strict comparison keeps the cast below within int64
    // range. NaN and infinities fail isfinite first.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isfinite(v) && std::fabs(v) < kTwoTo63 && std::trunc(v) == v) {
        return std::to_string(static_cast<std::int64_t>(v));
    }
    return std::nullopt;
}

bool is_all_digits(std::string_view text) {
    // Without this test a lone "+" or "-" would read as zero in parse_int64_literal.
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

// Applies a sign to a magnitude, saturating at the ends of the signed range.
std::int64_t signed_saturated(bool negative, std::uint64_t magnitude) {
    if (negative) {
        // 2^63 has no positive int64 counterpart to negate, so the minimum is returned directly.
        if (magnitude >= kInt64MinMagnitude) return kInt64Min;
        return -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(kInt64Max)) return kInt64Max;
    return static_cast<std::int64_t>(magnitude);
}

// The pieces of an unsigned decimal literal: integer digits, fraction digits, exponent.
struct DecimalParts {
    std::string_view int_digits;
    std::string_view frac_digits;
    std::int64_t exponent = 0;  // clamped to +-10^9, far past any representable scale
};

enum class SpecialFloat : std::uint8_t { None, Infinity, NaN };

SpecialFloat special_word(std::string_view word) {
    if (iequals_ascii(word, "inf") || iequals_ascii(word, "infinity"))
        return SpecialFloat::Infinity;
    if (iequals_ascii(word, "nan")) return SpecialFloat::NaN;
    return SpecialFloat::None;
}

// Moves `rest` past its leading digits and returns them as a view into the same text. The view may
// be empty; the caller decides whether that is allowed.
std::string_view take_digits(std::string_view& rest) {
    std::size_t n = 0;
    while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
    const std::string_view digits = rest.substr(0, n);
    rest.remove_prefix(n);
    return digits;
}

// `text` carries no sign: the callers have taken it off.
std::optional<DecimalParts> split_decimal(std::string_view text) {
    DecimalParts parts;
    parts.int_digits = take_digits(text);
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        parts.frac_digits = take_digits(text);
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (parts.int_digits.empty() && parts.frac_digits.empty()) return std::nullopt;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        bool exp_negative = false;
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            exp_negative = text.front() == '-';
            text.remove_prefix(1);
        }
        const std::string_view exp_digits = take_digits(text);
        if (exp_digits.empty()) return std::nullopt;
        constexpr std::int64_t kExponentCap = 1'000'000'000;
        std::int64_t exponent = 0;
        // Clamping at every step keeps the product far inside int64, however many exponent digits
        // are written.
        for (char c : exp_digits) exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
        parts.exponent = exp_negative ? -exponent : exponent;
    }
    if (!text.empty()) return std::nullopt;
    return parts;
}

}  // namespace

// Takes one optional sign, then digits only, with no blanks around them. A value outside int64
// gives nullopt instead of saturating.
std::optional<std::int64_t> parse_int64_literal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!is_all_digits(text)) return std::nullopt;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit =
        negative ? kInt64MinMagnitude : static_cast<std::uint64_t>(kInt64Max);
    for (char c : text) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests magnitude * 10 + d against the limit before computing it. After
        // 922337203685477580, a digit 8 is refused for a positive number, where (limit - 8) / 10
        // ends in 579, but accepted for a negative one, where it ends in 580.
        if (magnitude > (limit - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    return signed_saturated(negative, magnitude);
}

// The sign is taken off first because from_chars accepts no leading plus. split_decimal then
// refuses a second sign, so "+-1" does not read.
std::optional<double> parse_float_literal(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    switch (special_word(body)) {
        case SpecialFloat::Infinity:
            return sign * std::numeric_limits<double>::infinity();
        case SpecialFloat::NaN:
            // The sign of a NaN is dropped: "-nan" reads like "nan".
            return std::numeric_limits<double>::quiet_NaN();
        case SpecialFloat::None:
            break;
    }
    // Checks the whole form before conversion; the parts themselves are used only to settle a
    // range error.
    const auto parts = split_decimal(body);
    if (!parts) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the exponent (or the integer digits when there
        // is none) says which way it went.
        const bool too_large = parts->exponent > 0 ||
                               (parts->exponent == 0 &&
                                parts->int_digits.find_first_not_of('0') != std::string_view::npos);
        // "1e400" becomes infinity and "-1e-400" becomes -0.0, so a value out of range still reads
        // instead of failing.
        return too_large ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
    }
    if (ec != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return sign * value;
}

// Always positional, with the fewest digits that read back as the same double. Infinities are
// "inf" and "-inf" here, unlike the "Infinity" of shortest_float_text.
std::string float_to_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation of the largest doubles needs 309 digits, of the smallest about 330.
    std::array<char, 400> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    if (ec != std::errc{}) return "NaN";  // unreachable with this buffer size
    return std::string(buf.data(), end);
}

namespace {

// The most decimal places a positional float text can need (the smallest subnormal double);
// exponents beyond it are not a float's.
constexpr int kLargestFloatExponent = 400;

// The shortest exponent form of v ("1.5e+15") rewritten positional when its decimal exponent
// lies in [positional_from, positional_below), as PostgreSQL's float output does.
template <typename Float>
std::string shortest_float_text(Float v, int positional_from, int positional_below) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    std::array<char, 64> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    if (ec != std::errc{}) return "NaN";  // unreachable with this buffer size
    const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const std::size_t e = sci.find('e');
    int exponent = 0;
    // from_chars reads a minus but not a plus, so the start skips the plus of "e+15" and keeps the
    // minus of "e-05".
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    if (exponent < positional_from || exponent >= positional_below) return std::string(sci);
    // The dereference relies on to_chars writing one leading digit and a signed exponent of two or
    // three digits, and on the callers' bounds staying within kLargestFloatExponent.
    return *scientific_as_positional(sci);
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Accepts one digit, an optional fraction, a lower-case "e", a signed exponent of one to three
// digits, and an optional leading minus; anything else gives nullopt. The digits are only moved
// around the point, never rounded.
std::optional<std::string> scientific_as_positional(std::string_view text) {
    const bool negative = text.starts_with('-');
    const std::string_view body = text.substr(negative ? 1 : 0);
    const std::size_t e = body.find('e');
    if (e == std::string_view::npos || e + 2 >= body.size()) return std::nullopt;
    const std::string_view mantissa = body.substr(0, e);
    const char exponent_sign = body[e + 1];
    const std::string_view exponent_digits = body.substr(e + 2);
    const std::string_view fraction = mantissa.size() > 1 ? mantissa.substr(1) : std::string_view{};
    const bool mantissa_ok = all_digits(mantissa.substr(0, 1)) &&
                             (fraction.empty() || (fraction.front() == '.' && all_digits(fraction.substr(1))));
    if (!mantissa_ok || (exponent_sign != '+' && exponent_sign != '-') ||
        !all_digits(exponent_digits) || exponent_digits.size() > 3) {
        return std::nullopt;
    }
    int exponent = 0;
    std::from_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(), exponent);
    if (exponent > kLargestFloatExponent) return std::nullopt;
    if (exponent_sign == '-') exponent = -exponent;
    std::string digits(mantissa.substr(0, 1));
    if (!fraction.empty()) digits += fraction.substr(1);
    std::string out = negative ? "-" : "";
    // "1.5e-03" has digits "15" and gets two zeros after the point: "0.0015".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        return out + digits;
    }
    // The count of digits before the point. "1.5e+03" needs 4, so "15" is padded to "1500";
    // "1.2345e+02" needs 3 and splits into "123.45".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        digits.append(whole - digits.size(), '0');
        return out + digits;
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// 1e14 prints as "100000000000000" but 1e15 as "1e+15"; at the low end 0.0001 stays positional and
// 0.00001 becomes "1e-05".
std::string float8_text(double v) { return shortest_float_text(v, -4, 15); }

// Narrowing first makes to_chars pick the shortest digits for a float: 0.1 stored as a float
// prints "0.1", not the longer digits of its widened double.
std::string float4_text(double v) { return shortest_float_text(static_cast<float>(v), -4, 6); }

std::string float8_positional_text(double v) {
    // Exponents of finite doubles run from -324 to 308, so these bounds never leave the exponent
    // form.
    return shortest_float_text(v, -kLargestFloatExponent, kLargestFloatExponent);
}

std::string float4_positional_text(double v) {
    return shortest_float_text(static_cast<float>(v), -kLargestFloatExponent, kLargestFloatExponent);
}

// Whole numbers below 2^63 in magnitude go through integral_text, which also turns -0.0 into "0";
// the rest, NaN and infinities included, go to float_to_text.
std::string format_float(double v) {
    if (auto whole = integral_text(v)) return *whole;
    return float_to_text(v);
}

// Writes coefficient / 10^scale exactly, keeping trailing zeros: 12345 at scale 2 is "123.45", 0
// at scale 2 is "0.00".
std::string format_numeric(std::int64_t coefficient, std::uint16_t scale) {
    // Unsigned subtraction gives 2^63 for the smallest int64, whose signed negation would
    // overflow.
    const std::uint64_t magnitude =
        coefficient < 0 ? std::uint64_t(0) - std::uint64_t(coefficient) : std::uint64_t(coefficient);
    // Written once into a string of its final size, laid out as zeros: a result column of a
    // million averages formats a million of them.
    std::array<char, std::numeric_limits<std::uint64_t>::digits10 + 1> digits{};
    // digits10 is 19 for uint64, so the 20 bytes hold its longest value and the error code needs
    // no check.
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude).ptr;
    const auto n = static_cast<std::size_t>(end - digits.data());
    const std::size_t whole = n > scale ? n - scale : 0;  // digits before the point
    const std::size_t sign = coefficient < 0 ? 1 : 0;
    // At least one digit stands before the point. For -5 at scale 2 the size is 1 + 1 + 3, the
    // length of "-0.05".
    std::string out(sign + std::max<std::size_t>(whole, 1) + (scale == 0 ? 0 : 1 + scale), '0');
    char* at = out.data();
    if (sign != 0) *at++ = '-';
    // With no whole digits, the zero already filled in stays and is stepped over.
    at = whole == 0 ? at + 1 : std::copy_n(digits.data(), whole, at);
    if (scale == 0) return out;
    *at++ = '.';
    // Right-aligns the remaining digits in the fraction; the gap keeps its zeros. For 5 at scale 2
    // the digit goes one place in, giving "0.05".
    std::copy_n(digits.data() + whole, n - whole, at + (scale - (n - whole)));
    return out;
}

// -0.0 == 0.0 holds, so negative zero is replaced by positive zero and prints without a minus.
std::string float_to_text_unsigned_zero(double v) { return float_to_text(v == 0.0 ? 0.0 : v); }

}  // namespace kivdb
