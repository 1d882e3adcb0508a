// NUMERIC ln, log, exp and power on fixed-point GMP integers, at PostgreSQL's result scales.
//
// A value at working scale W is an integer X standing for X / 10^W. Every series runs with
// guard digits beyond the result's scale, so rounding the working value gives the exact
// value rounded.
#include "core/decimal_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kivdb {
namespace {

constexpr int kGuardDigits = 12;
constexpr int kBaseDigits = 4;  // PostgreSQL keeps NUMERIC in base-10000 digits
constexpr double kLog10OfE = 0.434294481903252;
constexpr double kLn10 = 2.302585092994046;
// The largest decimal weight of a computed result; exp overflows from three times it on.
constexpr int kMaxResultWeight = 2 * kNumericMaxPrecision;
constexpr int kExpLimit = kMaxResultWeight * 3;

// power's first estimate overflows a little past exp's limit: the estimate is rough.
constexpr double kRoughPowerLimit = kMaxResultWeight * 3.01;

constexpr std::string_view kLogOfZero = "cannot take logarithm of zero";
constexpr std::string_view kLogOfNegative = "cannot take logarithm of a negative number";

mpz_class ten_to(int n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(std::max(n, 0)));
    return p;
}

int decimal_digits(const mpz_class& m) {
    if (m == 0) return 1;
    return static_cast<int>(mpz_class(abs(m)).get_str().size());
}

// n / d rounded half away from zero.
mpz_class div_rounded(const mpz_class& n, const mpz_class& d) {
    mpz_class q;
    mpz_class r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    if (2 * abs(r) >= abs(d)) q += sgn(n) * sgn(d);
    return q;
}

// The decimal at working scale `w` (rounded when it has more decimals).
mpz_class fixed_of(const Decimal& d, int w) {
    if (w >= d.scale()) return d.coefficient() * ten_to(w - d.scale());
    return div_rounded(d.coefficient(), ten_to(d.scale() - w));
}

int clamp_scale(int scale) { return std::clamp(scale, 0, kNumericMaxResultScale); }

// The leading base-10000 digits of |d| as PostgreSQL holds them: the weight of the first
// digit, the first digit, and the first two as one number with the weight of the second
// (one digit alone when no nonzero digit follows).
struct BaseHead {
    int weight = 0;
    long first = 0;
    long leading = 0;
    int leading_weight = 0;
};

BaseHead base_head(const Decimal& d) {
    BaseHead head;
    if (d.sign() == 0) return head;
    int scale = (d.scale() + kBaseDigits - 1) / kBaseDigits * kBaseDigits;
    mpz_class m = abs(d.coefficient()) * ten_to(scale - d.scale());
    while (m % 10000 == 0) {
        m /= 10000;
        scale -= kBaseDigits;
    }
    const int count = (decimal_digits(m) + kBaseDigits - 1) / kBaseDigits;
    head.weight = count - 1 - scale / kBaseDigits;
    const mpz_class top = m / ten_to(kBaseDigits * (count - 1));
    head.first = top.get_si();
    head.leading = head.first;
    head.leading_weight = head.weight;
    if (count > 1) {
        head.leading = mpz_class(m / ten_to(kBaseDigits * (count - 2))).get_si();
        head.leading_weight = head.weight - 1;
    }
    return head;
}

double to_double(const Decimal& d) { return std::strtod(d.to_text().c_str(), nullptr); }

// PostgreSQL's estimate of the decimal weight of ln(x), which sets ln's result scale.
int ln_decimal_weight(const Decimal& x) {
    if (x.sign() <= 0) return 0;
    const Decimal low(mpz_class(9), 1);
    const Decimal high(mpz_class(11), 1);
    if (compare(x, low) >= 0 && compare(x, high) <= 0) {
        const Decimal near_zero = subtract(x, Decimal::of_integer(1));
        if (near_zero.sign() == 0) return 0;
        const BaseHead head = base_head(near_zero);
        return head.weight * kBaseDigits + static_cast<int>(std::log10(double(head.first)));
    }
    const BaseHead head = base_head(x);
    const double ln = std::log(double(head.leading)) + head.leading_weight * kBaseDigits * kLn10;
    return static_cast<int>(std::log10(std::fabs(ln)));
}

// ln(m) at scale w for m >= 1 held at scale w: square roots bring m within 1.01, where
// 2 atanh((m - 1) / (m + 1)) converges fast; each root halves the logarithm.
mpz_class ln_at_least_one(mpz_class m, int w) {
    const mpz_class one = ten_to(w);
    const mpz_class near_one = one + one / 100;
    int halvings = 0;
    while (m > near_one) {
        mpz_class scaled = m * one;
        mpz_sqrt(m.get_mpz_t(), scaled.get_mpz_t());
        ++halvings;
    }
    const mpz_class z = div_rounded((m - one) * one, m + one);
    const mpz_class z2 = div_rounded(z * z, one);
    mpz_class sum = z;
    mpz_class power = z;
    for (unsigned long n = 3; power != 0; n += 2) {
        power = div_rounded(power * z2, one);
        sum += div_rounded(power, mpz_class(n));
    }
    return sum * 2 * (mpz_class(1) << halvings);
}

// ln(x) at scale `scale` for x > 0: x = m * 10^e with 1 <= m < 10, ln x = ln m + e ln 10.
mpz_class ln_fixed(const Decimal& x, int scale) {
    const int e = decimal_digits(x.coefficient()) - 1 - x.scale();
    const int w = scale + kGuardDigits + static_cast<int>(std::to_string(std::abs(e)).size());
    const mpz_class m = fixed_of(Decimal(x.coefficient(), x.scale() + e), w);
    mpz_class ln = ln_at_least_one(m, w);
    if (e != 0) ln += e * ln_at_least_one(10 * ten_to(w), w);
    return div_rounded(ln, ten_to(w - scale));
}

// e^t at scale `scale`, for |t| below kExpLimit: t is halved until it is small, the Taylor
// series sums e^(t / 2^k), and k squarings undo the halving.
mpz_class exp_fixed(const Decimal& t, int scale) {
    const double approx = to_double(t);
    int halvings = 0;
    for (double r = std::fabs(approx); r > 0.01; r /= 2) ++halvings;
    const int integer_digits = std::max(0, static_cast<int>(std::ceil(approx * kLog10OfE))) + 1;
    const int w = scale + integer_digits + halvings / 3 + 1 + kGuardDigits;
    const mpz_class one = ten_to(w);
    const mpz_class r = div_rounded(fixed_of(t, w), mpz_class(1) << halvings);
    mpz_class sum = one;
    mpz_class term = one;
    for (unsigned long n = 1; term != 0; ++n) {
        term = div_rounded(term * r, one * n);
        sum += term;
    }
    for (int k = 0; k < halvings; ++k) sum = div_rounded(sum * sum, one);
    return div_rounded(sum, ten_to(w - scale));
}

bool is_whole(const Decimal& d) { return compare(d.truncated(0), d) == 0; }

// e^t rounded to `scale`, refused past NUMERIC's range; a very negative t gives zero.
Result<Decimal> exp_to_scale(const Decimal& t, int scale) {
    const double approx = to_double(t);
    if (std::fabs(approx) >= kExpLimit) {
        if (approx > 0) return Error{std::string(kNumericFormatOverflow)};
        return Decimal(mpz_class(0), scale);
    }
    return Decimal(exp_fixed(t, scale), scale);
}

// base ^ exponent through exp(exponent * ln(base)), as PostgreSQL's power does for an
// exponent that is no small integer; base is not zero.
Result<Decimal> power_by_logarithm(const Decimal& base, const Decimal& exponent) {
    const bool negative_result = base.sign() < 0 && exponent.truncated(0).coefficient() % 2 != 0;
    const Decimal magnitude(abs(base.coefficient()), base.scale());
    const int ln_weight = ln_decimal_weight(magnitude);
    // A first low-precision pass estimates the result's weight, which sets its scale.
    const int rough_scale = std::max(8 - ln_weight, 0);
    const Decimal rough_ln(ln_fixed(magnitude, rough_scale), rough_scale);
    const double rough = to_double(multiply(rough_ln, exponent).rounded(rough_scale));
    if (std::fabs(rough) > kRoughPowerLimit) {
        if (rough > 0) return Error{std::string(kNumericFormatOverflow)};
        return Decimal(mpz_class(0), kNumericMaxResultScale);
    }
    const double weight = rough * kLog10OfE;
    const int scale = clamp_scale(std::max(
        {kNumericMinSignificantDigits - static_cast<int>(weight), base.scale(), exponent.scale()}));
    const int significant = std::max(scale + static_cast<int>(weight), 0);
    // The error of exponent * ln(base) is the result's relative error: it must stay below the
    // result's last significant digit, after the exponent's integer digits multiply it.
    const int ln_scale = significant + kGuardDigits + std::max(exponent.integer_digits(), 1);
    const Decimal ln(ln_fixed(magnitude, ln_scale), ln_scale);
    Result<Decimal> raised = exp_to_scale(multiply(ln, exponent).rounded(ln_scale), scale);
    if (!raised || !negative_result) return raised;
    return Decimal(-raised->coefficient(), raised->scale());
}

}  // namespace

Result<Decimal> decimal_ln(const Decimal& x) {
    if (x.sign() == 0) return Error{std::string(kLogOfZero)};
    if (x.sign() < 0) return Error{std::string(kLogOfNegative)};
    const int scale =
        clamp_scale(std::max(kNumericMinSignificantDigits - ln_decimal_weight(x), x.scale()));
    return Decimal(ln_fixed(x, scale), scale);
}

Result<Decimal> decimal_log(const Decimal& base, const Decimal& x) {
    for (const Decimal* d : {&base, &x}) {
        if (d->sign() == 0) return Error{std::string(kLogOfZero)};
        if (d->sign() < 0) return Error{std::string(kLogOfNegative)};
    }
    const int base_weight = ln_decimal_weight(base);
    const int x_weight = ln_decimal_weight(x);
    const int result_weight = x_weight - base_weight;
    const int scale = clamp_scale(
        std::max({kNumericMinSignificantDigits - result_weight, base.scale(), x.scale()}));
    // Both logarithms carry more significant digits than the quotient keeps.
    const int base_scale = std::max(scale + result_weight - base_weight, 0) + kGuardDigits;
    const int x_scale = std::max(scale + result_weight - x_weight, 0) + kGuardDigits;
    const Decimal ln_base(ln_fixed(base, base_scale), base_scale);
    if (ln_base.sign() == 0) return Error{"division by zero"};
    const Decimal ln_x(ln_fixed(x, x_scale), x_scale);
    const std::optional<Decimal> quotient = divide_to_scale(ln_x, ln_base, scale);
    if (!quotient) return Error{"division by zero"};
    return *quotient;
}

Result<Decimal> decimal_exp(const Decimal& x) {
    const double weight =
        std::clamp(to_double(x) * kLog10OfE, -double(kMaxResultWeight), double(kMaxResultWeight));
    const int scale =
        clamp_scale(std::max(kNumericMinSignificantDigits - static_cast<int>(weight), x.scale()));
    return exp_to_scale(x, scale);
}

Result<Decimal> decimal_power(const Decimal& base, const Decimal& exponent) {
    if (base.sign() == 0 && exponent.sign() < 0) {
        return Error{"zero raised to a negative power is undefined"};
    }
    if (base.sign() < 0 && !is_whole(exponent)) {
        return Error{"a negative number raised to a non-integer power yields a complex result"};
    }
    if (is_whole(exponent)) {
        const std::optional<std::int64_t> n = exponent.to_int64();
        if (n && *n >= INT32_MIN && *n <= INT32_MAX) {
            if (std::optional<Decimal> raised = power_integer(base, *n)) return *raised;
        }
    }
    if (base.sign() == 0) return Decimal(mpz_class(0), kNumericMinSignificantDigits);
    return power_by_logarithm(base, exponent);
}

}  // namespace kivdb
