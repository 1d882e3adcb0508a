// Exact decimals over GMP integers, with PostgreSQL's result scales.
#include "core/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/number_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Exponents past this are refused, as PostgreSQL refuses them.
constexpr int kMaxExponent = 1000;
// Digits a whole power may produce before it is refused rather than computed.
constexpr std::size_t kMaxPowerDigits = 2 * kNumericMaxIntegerDigits;
// PostgreSQL weighs its quotients and roots by base-10000 digits.
constexpr int kBaseDigits = 4;

// n must not be negative, as the cast would make it a huge exponent; callers negate a negative
// shift before passing it.
mpz_class power_of_ten(int n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return p;
}

// Decimal digits of |m| (0 for zero): GMP's count may be one too many.
int digit_count(const mpz_class& m) {
    if (m == 0) return 0;
    mpz_class magnitude = abs(m);
    int n = static_cast<int>(mpz_sizeinbase(magnitude.get_mpz_t(), 10));
    if (magnitude < power_of_ten(n - 1)) --n;
    return n;
}

// Rounds toward minus infinity for a positive b, so digits after the point get negative weights:
// -1 / 4 gives -1 and -5 / 4 gives -2.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The weight and value of the leading base-10000 digit, as PostgreSQL sees a number.
struct LeadDigit {
    int weight = 0;
    int first = 0;
};

// Finds the decimal exponent of the first digit, then the group of four it falls in. 12345.67 has
// exponent 4, hence weight 1 and first 1; 0.05 has exponent -2, hence weight -1 and first 500,
// because the group reads 0500. Zero gives 0 and 0.
LeadDigit lead_digit(const Decimal& d) {
    if (d.sign() == 0) return {};
    const mpz_class magnitude = abs(d.coefficient());
    const int exponent = digit_count(magnitude) - 1 - d.scale();
    const int weight = floor_div(exponent, kBaseDigits);
    const int shift = d.scale() + kBaseDigits * weight;
    const mpz_class first = shift >= 0 ? mpz_class(magnitude / power_of_ten(shift))
                                       : mpz_class(magnitude * power_of_ten(-shift));
    return {weight, static_cast<int>(first.get_si())};
}

// num / den rounded half away from zero.
mpz_class rounded_quotient(const mpz_class& num, const mpz_class& den) {
    mpz_class q;
    mpz_class r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    // The step's sign comes from the operands because a truncated quotient of 0 has none: -1 / 2
    // truncates to 0 and must become -1. The divisor must not be zero.
    if (2 * abs(r) >= abs(den)) q += sgn(num) * sgn(den);
    return q;
}

int clamp_result_scale(int scale) { return std::clamp(scale, 0, kNumericMaxResultScale); }

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string digits;
    int decimals = 0;
    bool point = false;
    bool any_digit = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // Stops at the first character that is not part of the number, a second point included;
        // only an exponent mark is accepted there.
        if (!is_ascii_digit(c)) break;
        any_digit = true;
        if (point) ++decimals;
        // Leading zeros are dropped from the digits but still counted as decimals: "0.050" keeps
        // "50" with 3 decimals.
        if (!(digits.empty() && c == '0')) digits.push_back(c);
    }
    if (!any_digit) return std::nullopt;
    int exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        std::string_view rest = text.substr(i + 1);
        bool exponent_negative = false;
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
            exponent_negative = rest.front() == '-';
            rest.remove_prefix(1);
        }
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        // Leading zeros of the exponent do not count toward its length. Refusing more than four
        // significant digits here keeps the conversion below within an int.
        const std::size_t significant = rest.find_first_not_of('0');
        if (significant != std::string_view::npos && rest.size() - significant > 4) {
            return std::nullopt;
        }
        (void)std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
        // Tested before the sign is applied, so the limit holds in both directions.
        if (exponent > kMaxExponent) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    mpz_class coefficient;
    if (!digits.empty()) coefficient.set_str(digits, 10);
    // "1.5e-3" gives scale 1 + 3 = 4 and 0.0015. "1.5e3" gives -2, which the branch below folds
    // into the coefficient as 1500 with scale 0, so a parsed scale is never negative.
    int scale = decimals - exponent;
    if (scale < 0) {
        coefficient *= power_of_ten(-scale);
        scale = 0;
    }
    if (negative) coefficient = -coefficient;
    return Decimal(std::move(coefficient), scale);
}

std::optional<Decimal> Decimal::of_double(double v) {
    // As PostgreSQL converts: the double's 15 significant digits, read as a decimal.
    char buf[64];
    // Large or small values print with an exponent, which parse() reads back. Infinities and NaN
    // print as letters, so parse() returns nothing for them.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return parse(buf);
}

std::string Decimal::to_text() const {
    std::string digits = mpz_class(abs(coefficient_)).get_str();
    if (scale_ > 0) {
        const auto scale = static_cast<std::size_t>(scale_);
        // Pads so that at least one digit stands before the point: coefficient 1 at scale 3
        // becomes "0001", then "0.001". The sign is added last so that it does not count as a
        // digit here.
        if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    return sign() < 0 ? "-" + digits : digits;
}

double Decimal::to_double() const {
    const std::string text = to_text();
    return std::strtod(text.c_str(), nullptr);
}

std::optional<std::int64_t> Decimal::to_int64() const {
    // Rounding comes before the range test, because it can carry a value past the limit. The test
    // is against long, so the 64-bit range relies on a 64-bit long.
    const Decimal whole = rounded(0);
    if (!whole.coefficient_.fits_slong_p()) return std::nullopt;
    return static_cast<std::int64_t>(whole.coefficient_.get_si());
}

Decimal Decimal::rounded(int scale) const {
    if (scale >= scale_) return widened(scale);
    mpz_class q = rounded_quotient(coefficient_, power_of_ten(scale_ - scale));
    // The quotient counts units of 10^-scale, so it is scaled back up: 1250 rounded to -2 gives
    // 13, then 1300 with no decimals.
    if (scale < 0) return Decimal(q * power_of_ten(-scale), 0);
    return Decimal(std::move(q), scale);
}

Decimal Decimal::truncated(int scale) const {
    if (scale >= scale_) return widened(scale);
    mpz_class q;
    // Same scaling as rounded(), but the remainder is discarded: -1.29 to one decimal is -129 / 10
    // = -12, which is -1.2.
    mpz_tdiv_q(q.get_mpz_t(), coefficient_.get_mpz_t(), power_of_ten(scale_ - scale).get_mpz_t());
    if (scale < 0) return Decimal(q * power_of_ten(-scale), 0);
    return Decimal(std::move(q), scale);
}

Decimal Decimal::widened(int scale) const {
    // A smaller scale returns the value unchanged, so this never loses digits; dropping decimals
    // is left to rounded() and truncated().
    if (scale <= scale_) return *this;
    return Decimal(coefficient_ * power_of_ten(scale - scale_), scale);
}

int Decimal::integer_digits() const { return std::max(0, digit_count(coefficient_) - scale_); }

Decimal Decimal::normalised() const {
    Decimal out = *this;
    // Stops at scale 0, so the zeros of a whole number such as 100 stay. Zero is left out of the
    // loop and gets scale 0 directly below.
    while (out.scale_ > 0 && out.coefficient_ != 0 &&
           mpz_divisible_ui_p(out.coefficient_.get_mpz_t(), 10)) {
        out.coefficient_ /= 10;
        --out.scale_;
    }
    if (out.coefficient_ == 0) out.scale_ = 0;
    return out;
}

int compare(const Decimal& a, const Decimal& b) {
    // Coefficients compare only at a common scale: 1.5 and 1.50 both become 150. The sign of cmp's
    // result is then reduced to -1, 0 or 1.
    const int scale = std::max(a.scale(), b.scale());
    const int c = cmp(a.widened(scale).coefficient(), b.widened(scale).coefficient());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Decimal add(const Decimal& a, const Decimal& b) {
    const int scale = std::max(a.scale(), b.scale());
    return Decimal(a.widened(scale).coefficient() + b.widened(scale).coefficient(), scale);
}

Decimal subtract(const Decimal& a, const Decimal& b) {
    const int scale = std::max(a.scale(), b.scale());
    return Decimal(a.widened(scale).coefficient() - b.widened(scale).coefficient(), scale);
}

Decimal multiply(const Decimal& a, const Decimal& b) {
    // The product is exact and unrounded: 1.5 * 0.25 is 15 * 25 = 375 at scale 3. The scale can
    // grow past NUMERIC's limits, which within_numeric_limits() tests separately.
    return Decimal(a.coefficient() * b.coefficient(), a.scale() + b.scale());
}

std::optional<Decimal> divide_to_scale(const Decimal& a, const Decimal& b, int scale) {
    if (b.sign() == 0) return std::nullopt;
    // The power of ten that leaves the integer quotient with exactly `scale` decimals. A negative
    // shift goes to the divisor so nothing is cut before rounding: 1.25 / 0.5 at scale 0 has shift
    // -1, giving 125 / 50 = 2.5, rounded to 3.
    const int shift = scale + b.scale() - a.scale();
    mpz_class num = a.coefficient();
    mpz_class den = b.coefficient();
    if (shift >= 0) {
        num *= power_of_ten(shift);
    } else {
        den *= power_of_ten(-shift);
    }
    return Decimal(rounded_quotient(num, den), scale);
}

std::optional<Decimal> divide(const Decimal& a, const Decimal& b) {
    if (b.sign() == 0) return std::nullopt;
    const LeadDigit x = lead_digit(a);
    const LeadDigit y = lead_digit(b);
    int quotient_weight = x.weight - y.weight;
    // Equal first digits cannot tell which is larger: assume the dividend is.
    if (x.first <= y.first) --quotient_weight;
    // Each base-10000 weight stands for four decimal digits. For 1 / 3 the first digits 1 <= 3 put
    // the quotient weight at -1, so the scale is 16 + 4 = 20; for 10 / 2 it is 0 and the scale is
    // 16.
    int scale = kNumericMinSignificantDigits - quotient_weight * kBaseDigits;
    scale = clamp_result_scale(std::max({scale, a.scale(), b.scale()}));
    return divide_to_scale(a, b, scale);
}

std::optional<Value> divide_integers(std::int64_t a, std::int64_t b) {
    __extension__ using Magnitude = unsigned __int128;
    if (b == 0) return std::nullopt;
    // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude has no
    // signed counterpart.
    const auto magnitude = [](std::int64_t v) {
        return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v)
                     : static_cast<std::uint64_t>(v);
    };
    // lead_digit for a whole number: base-10000 digits above the first. Both operands fit 64
    // bits, so this and the quotient of a typical average stay off 128-bit division.
    const auto lead = [](std::uint64_t m) {
        LeadDigit d;
        for (; m >= 10000; m /= 10000) ++d.weight;
        d.first = static_cast<int>(m);
        return d;
    };
    const std::uint64_t num = magnitude(a);
    const std::uint64_t den = magnitude(b);
    const LeadDigit x = lead(num);
    const LeadDigit y = lead(den);
    // Must choose the same scale as divide(), whose result this function reproduces. Integer
    // operands have scale 0, so they add nothing to the maximum taken there.
    const int quotient_weight = x.weight - y.weight - (x.first <= y.first ? 1 : 0);
    const int scale =
        clamp_result_scale(kNumericMinSignificantDigits - quotient_weight * kBaseDigits);
    // 10^0 .. 10^38, the powers a 128-bit word holds.
    static constexpr auto kPowers = [] {
        std::array<Magnitude, 39> p{};
        p[0] = 1;
        for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
        return p;
    }();
    Magnitude q = 0;
    // A zero dividend skips the scaling but keeps the computed scale, so the result still shows
    // its decimals.
    if (num != 0) {
        constexpr Magnitude kMax = std::numeric_limits<Magnitude>::max();
        // The scale is tested first because it indexes the table; the division then proves that
        // num * 10^scale fits 128 bits before it is computed. Nothing here means the caller needs
        // the GMP division, not that the divisor was zero.
        if (scale >= static_cast<int>(kPowers.size()) || num > kMax / kPowers[scale]) {
            return std::nullopt;
        }
        const Magnitude scaled = num * kPowers[scale];
        Magnitude rest = 0;
        if (scaled <= std::numeric_limits<std::uint64_t>::max()) {
            const auto narrow = static_cast<std::uint64_t>(scaled);
            q = narrow / den;
            rest = narrow % den;
        } else {
            // One wide division is enough, as the remainder follows from the product.
            q = scaled / den;
            rest = scaled - q * den;
        }
        if (2 * rest >= den) ++q;  // half away from zero; den < 2^64, so no overflow
    }
    if (q > static_cast<Magnitude>(std::numeric_limits<WideInt>::max())) return std::nullopt;
    // The sign is put back only after rounding, so magnitudes rounded half up become half away
    // from zero.
    const WideInt quotient =
        (a < 0) != (b < 0) ? -static_cast<WideInt>(q) : static_cast<WideInt>(q);
    // The stored form must match numeric_value(): a quotient that fits 64 bits goes in the
    // integer, a longer one in the text. For 1 / 3 the twenty threes exceed 64 bits and take the
    // text.
    if (quotient >= std::numeric_limits<std::int64_t>::min() &&
        quotient <= std::numeric_limits<std::int64_t>::max()) {
        return Value::numeric_scaled(static_cast<std::int64_t>(quotient),
                                     static_cast<std::uint16_t>(scale));
    }
    Value out = Value::numeric_scaled(0, static_cast<std::uint16_t>(scale));
    out.text = wide_decimal_text(quotient, scale);
    return out;
}

std::optional<Decimal> divide_truncated(const Decimal& a, const Decimal& b) {
    if (b.sign() == 0) return std::nullopt;
    const int scale = std::max(a.scale(), b.scale());
    mpz_class q;
    // At a common scale the powers of ten cancel, so the coefficients divide directly: 7.5 / 2 is
    // 75 / 20 = 3.
    mpz_tdiv_q(q.get_mpz_t(), a.widened(scale).coefficient().get_mpz_t(),
               b.widened(scale).coefficient().get_mpz_t());
    return Decimal(std::move(q), 0);
}

std::optional<Decimal> modulo(const Decimal& a, const Decimal& b) {
    if (b.sign() == 0) return std::nullopt;
    const int scale = std::max(a.scale(), b.scale());
    mpz_class r;
    // The remainder takes the dividend's sign: -7.5 modulo 2 is -75 rem 20 = -15, which is -1.5.
    mpz_tdiv_r(r.get_mpz_t(), a.widened(scale).coefficient().get_mpz_t(),
               b.widened(scale).coefficient().get_mpz_t());
    return Decimal(std::move(r), scale);
}

std::optional<Decimal> square_root(const Decimal& a) {
    if (a.sign() < 0) return std::nullopt;
    // A root has about half as many digits before the point, so each base-10000 weight adds two
    // decimal digits instead of four. The root of 2 has weight 0 and gets 16 - 1 = 15 decimals.
    const int root_weight = 2 * lead_digit(a).weight + 1;
    const int scale =
        clamp_result_scale(std::max(kNumericMinSignificantDigits - root_weight, a.scale()));
    return square_root_to_scale(a, scale);
}

Decimal square_root_to_scale(const Decimal& a, int scale) {
    // One digit more than kept, so that the last one rounds the rest half away from zero.
    const int shift = 2 * (scale + 1) - a.scale();
    // Scaling by twice the wanted decimals makes the integer root carry them: 7 at scale 2 becomes
    // 7000000, whose root is 2645. Cutting digits for a negative shift cannot change the whole
    // part of the root.
    mpz_class n = shift >= 0 ? mpz_class(a.coefficient() * power_of_ten(shift))
                             : mpz_class(a.coefficient() / power_of_ten(-shift));
    mpz_class root;
    mpz_sqrt(root.get_mpz_t(), n.get_mpz_t());
    mpz_class last;
    mpz_tdiv_qr_ui(root.get_mpz_t(), last.get_mpz_t(), root.get_mpz_t(), 10);
    // The extra digit alone decides, since the root was cut downward: 2645 splits into 264 and 5,
    // giving 2.65.
    if (last >= 5) root += 1;
    return Decimal(std::move(root), scale);
}

std::optional<Decimal> power_integer(const Decimal& a, std::int64_t exponent) {
    const int scale = clamp_result_scale(std::max(kNumericMinSignificantDigits, a.scale()));
    // Zero is settled before any reciprocal is taken: a negative exponent would divide by zero,
    // and an exponent of 0 gives 1.
    if (a.sign() == 0) {
        if (exponent < 0) return std::nullopt;
        return Decimal(mpz_class(exponent == 0 ? 1 : 0), 0).widened(scale);
    }
    const std::uint64_t magnitude =
        exponent < 0 ? std::uint64_t(0) - std::uint64_t(exponent) : std::uint64_t(exponent);
    const auto digits = static_cast<std::uint64_t>(std::max(1, digit_count(a.coefficient())));
    // The first test keeps the product in the second from overflowing. The product is an upper
    // bound on the coefficient's digits, checked before any work: a two-digit coefficient to the
    // 200000th could need 400000, past the limit of 262144.
    if (magnitude > kMaxPowerDigits || digits * magnitude > kMaxPowerDigits) return std::nullopt;
    mpz_class raised;
    mpz_pow_ui(raised.get_mpz_t(), a.coefficient().get_mpz_t(),
               static_cast<unsigned long>(magnitude));
    const Decimal power(std::move(raised), a.scale() * static_cast<int>(magnitude));
    if (exponent >= 0) return power.rounded(scale);
    // The positive power is exact, so the reciprocal is rounded only once: 2 to the -2 is 1 / 4,
    // shown as 0.25 with 16 decimals.
    return divide_to_scale(Decimal(mpz_class(1), 0), power, scale);
}

Result<Decimal> fit_numeric(const Decimal& d, int precision, int scale) {
    // Rounding must precede the digit check because it can add a digit: 99.995 as NUMERIC(4, 2)
    // becomes 100.00, five digits against four, and is refused.
    Decimal out = d.rounded(scale);
    // A negative scale leaves a coefficient at scale 0 with its zeros in place, so the limit grows
    // by them: NUMERIC(2, -3) allows 2 + 3 = 5 digits, and 99000 fits while 99500 rounds to 100000
    // and does not.
    const int kept = scale < 0 ? 0 : scale;
    // |value| < 10^(precision - scale), said of the coefficient at the kept scale.
    if (out.sign() != 0 && digit_count(out.coefficient()) > precision - scale + kept) {
        return Error{std::string(kNumericFieldOverflow)};
    }
    return out;
}

Result<std::optional<NumericModifier>> numeric_modifier_of(std::string_view type_text) {
    const std::size_t open = type_text.find('(');
    const std::size_t close = type_text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        // A type text without parentheses is not an error; the empty modifier says that no limit
        // was declared.
        return std::optional<NumericModifier>{};
    }
    const std::string_view inside = type_text.substr(open + 1, close - open - 1);
    const std::size_t comma = inside.find(',');
    // An unreadable number becomes the largest int64, which lies outside both ranges below, so it
    // ends as a range error rather than passing as some default.
    const auto number = [](std::string_view digits) -> std::int64_t {
        return parse_int64_literal(trim(digits)).value_or(std::numeric_limits<std::int64_t>::max());
    };
    // Without a comma the count is npos, which takes the whole text between the parentheses.
    const std::int64_t precision = number(inside.substr(0, comma));
    const std::int64_t scale =
        comma == std::string_view::npos ? 0 : number(inside.substr(comma + 1));
    if (precision < 1 || precision > kNumericMaxPrecision) {
        return Error{"NUMERIC precision " + std::to_string(precision) +
                     " must be between 1 and 1000"};
    }
    if (scale < -kNumericMaxPrecision || scale > kNumericMaxPrecision) {
        return Error{"NUMERIC scale " + std::to_string(scale) + " must be between -1000 and 1000"};
    }
    return std::optional<NumericModifier>{
        NumericModifier{static_cast<std::int32_t>(precision), static_cast<std::int32_t>(scale)}};
}

Result<Decimal> within_numeric_limits(Decimal d) {
    // The two sides of the point have separate limits, and trailing zeros in the fraction count
    // toward the scale.
    if (d.scale() > kNumericMaxScale || d.integer_digits() > kNumericMaxIntegerDigits) {
        return Error{std::string(kNumericFormatOverflow)};
    }
    return d;
}

Decimal decimal_of_wide(WideInt coefficient, int scale) {
    __extension__ using WideMagnitude = unsigned __int128;
    const bool negative = coefficient < 0;
    const WideMagnitude magnitude = negative
                                        ? WideMagnitude(0) - static_cast<WideMagnitude>(coefficient)
                                        : static_cast<WideMagnitude>(coefficient);
    // The value enters GMP as two 64-bit halves, high one first, and the sign is applied last.
    // This needs an unsigned long of 64 bits.
    mpz_class out(static_cast<unsigned long>(magnitude >> 64));
    out <<= 64;
    out += static_cast<unsigned long>(magnitude & ~std::uint64_t{0});
    if (negative) out = -out;
    return Decimal(std::move(out), scale);
}

namespace {

// Any 18-digit number is below 10^18 and an int64 reaches about 9.22 * 10^18, so coefficients of
// this length can be built and negated without overflow.
constexpr int kShortDigits = 18;

// n must be 0 to 18, as 10^19 no longer fits. Both uses pass the difference of two scales in that
// range.
constexpr std::int64_t short_power_of_ten(int n) {
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Zero has no digits, matching digit_count(), so it fits any precision.
int short_digit_count(std::int64_t v) {
    std::uint64_t magnitude = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
    int n = 0;
    for (; magnitude != 0; magnitude /= 10) ++n;
    return n;
}

}  // namespace

std::optional<ShortDecimal> parse_short_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    ShortDecimal out;
    bool point = false;
    bool any_digit = false;
    int significant = 0;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_ascii_digit(c)) return std::nullopt;
        any_digit = true;
        // Zeros after the point count here even when they are not significant, which bounds the
        // scale as well as the coefficient.
        if (point && ++out.scale > kShortDigits) return std::nullopt;
        // Zeros before the first other digit use up none of the 18 significant places: "0.001"
        // ends as coefficient 1 at scale 3.
        if (out.coefficient == 0 && c == '0') continue;
        if (++significant > kShortDigits) return std::nullopt;
        out.coefficient = out.coefficient * 10 + (c - '0');
    }
    if (!any_digit) return std::nullopt;
    if (negative) out.coefficient = -out.coefficient;
    return out;
}

// The outer optional and the inner result say different things: nothing means the value left the
// short range and fit_numeric() has to decide, while an error is already the final answer.
std::optional<Result<ShortDecimal>> fit_short_numeric(ShortDecimal d, int precision, int scale) {
    if (scale < 0 || scale > kShortDigits) return std::nullopt;
    ShortDecimal out{d.coefficient, scale};
    if (scale >= d.scale) {
        if (__builtin_mul_overflow(d.coefficient, short_power_of_ten(scale - d.scale),
                                   &out.coefficient)) {
            return std::nullopt;
        }
    } else {
        const std::int64_t divisor = short_power_of_ten(d.scale - scale);
        out.coefficient = d.coefficient / divisor;
        const std::int64_t rest = d.coefficient % divisor;
        // The remainder is below 10^18, so doubling it fits. -1.25 to one decimal gives -12 with
        // remainder -5; 10 >= 10 moves it away from zero to -13, which is -1.3.
        if (2 * (rest < 0 ? -rest : rest) >= divisor) out.coefficient += d.coefficient < 0 ? -1 : 1;
    }
    // Checked after rounding, as in fit_numeric(): 9.995 as NUMERIC(3, 2) becomes 1000, four
    // digits, and overflows.
    if (short_digit_count(out.coefficient) > precision) {
        return Result<ShortDecimal>(Error{std::string(kNumericFieldOverflow)});
    }
    return Result<ShortDecimal>(out);
}

std::string wide_decimal_text(WideInt coefficient, int scale) {
    // The short route casts the scale to 16 bits, so the scale is range-checked along with the
    // coefficient.
    if (coefficient >= std::numeric_limits<std::int64_t>::min() &&
        coefficient <= std::numeric_limits<std::int64_t>::max() && scale >= 0 && scale <= 0xFFFF) {
        return format_numeric(static_cast<std::int64_t>(coefficient),
                              static_cast<std::uint16_t>(scale));
    }
    return decimal_of_wide(coefficient, scale).to_text();
}

Value numeric_value(const Decimal& d) {
    Value out;
    out.value_type = ValueType::Numeric;
    out.scale = static_cast<std::uint16_t>(std::clamp(d.scale(), 0, 0xFFFF));
    // Only one of the two forms carries the digits. Readers tell them apart by whether the text is
    // empty, so a coefficient that fits must leave it empty.
    if (d.coefficient().fits_slong_p()) {
        out.int_val = static_cast<std::int64_t>(d.coefficient().get_si());
    } else {
        out.text = d.to_text();
    }
    return out;
}

std::string normalised_numeric_text(const Value& v) {
    if (!v.text.empty()) return decimal_of(v).normalised().to_text();
    std::int64_t coefficient = v.int_val;
    std::uint16_t scale = v.scale;
    // Bounded by the scale, so only fraction zeros go: 150 at scale 2 becomes 15 at scale 1, while
    // 100 at scale 0 stays.
    while (scale > 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        --scale;
    }
    return format_numeric(coefficient, coefficient == 0 ? 0 : scale);
}

double numeric_double(const Value& v) {
    // Both operands exact as doubles: the one division rounds as reading the decimal would.
    constexpr std::int64_t kExactInteger = std::int64_t{1} << 53;
    constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const std::uint16_t scale = v.value_type == ValueType::Numeric ? v.scale : 0;
    // Integers below 2^53 and powers of ten up to 10^22 are exact doubles, so 1250 / 100 is
    // rounded only once. Anything larger, or held as text, goes through the decimal text instead.
    if (v.text.empty() && scale <= 22 && v.int_val < kExactInteger && v.int_val > -kExactInteger) {
        return static_cast<double>(v.int_val) / kExactPowers[scale];
    }
    return decimal_of(v).to_double();
}

Decimal decimal_of(const Value& v) {
    if (v.is_null) return {};
    if (v.value_type == ValueType::Numeric) {
        // Text that does not parse counts as 0, as does a float that is not finite below, so
        // callers get no sign of the failure.
        if (!v.text.empty()) return Decimal::parse(v.text).value_or(Decimal{});
        return Decimal(mpz_class(static_cast<long>(v.int_val)), v.scale);
    }
    if (is_float_type(v.value_type)) return Decimal::of_double(v.float_val).value_or(Decimal{});
    if (is_text_type(v.value_type)) return Decimal::parse(v.text).value_or(Decimal{});
    // Every type not handled above is read as a whole number from int_val.
    return Decimal::of_integer(v.int_val);
}

}  // namespace kivdb
