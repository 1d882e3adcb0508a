// Exact decimal numbers as NUMERIC holds them: a whole coefficient and a scale (the count of
// decimals shown), the value being coefficient / 10^scale. The coefficient is a GMP integer,
// so no operation ever drops a digit silently; results take PostgreSQL's scales.
//
// A stored NUMERIC value keeps a coefficient that fits 64 bits in `int_val` with its scale
// beside it (a fixed-size payload in the row), and a longer one as its text.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

// PostgreSQL's limits: digits before the point, decimals of a value, decimals of a computed
// result, the declared precision, and the significant digits a quotient gets at least.
inline constexpr int kNumericMaxIntegerDigits = 131072;
inline constexpr int kNumericMaxScale = 16383;
inline constexpr int kNumericMaxResultScale = 1000;
inline constexpr int kNumericMaxPrecision = 1000;
inline constexpr int kNumericMinSignificantDigits = 16;

inline constexpr std::string_view kNumericFieldOverflow = "numeric field overflow";
inline constexpr std::string_view kNumericFormatOverflow = "value overflows numeric format";

class Decimal {
  public:
    Decimal() = default;
    Decimal(mpz_class coefficient, int scale)
        : coefficient_(std::move(coefficient)), scale_(scale) {}
    static Decimal of_integer(std::int64_t v) {
        return Decimal(mpz_class(static_cast<long>(v)), 0);
    }

    // PostgreSQL's numeric input: blanks, an optional sign, digits with an optional point (at
    // least one digit), an optional exponent of at most 1000 in size. The scale is the count of
    // decimals written less the exponent, never below 0. Nothing for anything else.
    static std::optional<Decimal> parse(std::string_view text);
    // The nearest decimal to a finite double, with as many decimals as its shortest text has.
    static std::optional<Decimal> of_double(double v);

    const mpz_class& coefficient() const { return coefficient_; }
    int scale() const { return scale_; }
    int sign() const { return sgn(coefficient_); }

    // "-12.50", "0.001", "3": digits and point, never an exponent.
    std::string to_text() const;
    double to_double() const;
    // Rounded half away from zero to an integer; nothing past 64 bits.
    std::optional<std::int64_t> to_int64() const;

    // Rounded half away from zero (or truncated toward zero) to `scale` decimals; a negative
    // scale rounds left of the point and shows no decimals.
    Decimal rounded(int scale) const;
    Decimal truncated(int scale) const;
    // The same value shown with at least `scale` decimals (zeros appended).
    Decimal widened(int scale) const;
    // Digits left of the point once trailing fraction zeros are gone (0 for |v| < 1).
    int integer_digits() const;
    // The same value with no trailing zero decimals (for keys: 1.50 and 1.5 are equal).
    Decimal normalised() const;

  private:
    mpz_class coefficient_;
    int scale_ = 0;
};

int compare(const Decimal& a, const Decimal& b);
inline bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }

// + - * with PostgreSQL's scales (the larger scale; the sum of the scales).
Decimal add(const Decimal& a, const Decimal& b);
Decimal subtract(const Decimal& a, const Decimal& b);
Decimal multiply(const Decimal& a, const Decimal& b);
// a / b rounded half away from zero to PostgreSQL's quotient scale: at least 16 significant
// digits and never fewer decimals than either operand. Nothing when b is zero.
std::optional<Decimal> divide(const Decimal& a, const Decimal& b);
// a / b rounded to exactly `scale` decimals; nothing when b is zero.
std::optional<Decimal> divide_to_scale(const Decimal& a, const Decimal& b, int scale);
// The quotient truncated toward zero to an integer; nothing when b is zero.
std::optional<Decimal> divide_truncated(const Decimal& a, const Decimal& b);
// The remainder of the truncated quotient, at the larger scale; nothing when b is zero.
std::optional<Decimal> modulo(const Decimal& a, const Decimal& b);
// The square root at PostgreSQL's scale; nothing for a negative value.
std::optional<Decimal> square_root(const Decimal& a);
// The square root of a non-negative `a` to `scale` decimals, the last one rounded half away from
// zero.
Decimal square_root_to_scale(const Decimal& a, int scale);
// a raised to a whole exponent at PostgreSQL's scale (at least 16 decimals, never fewer than
// a has); nothing for 0 raised to a negative power or a result past the limits.
std::optional<Decimal> power_integer(const Decimal& a, std::int64_t exponent);

// The value as NUMERIC(precision, scale) stores it: rounded to `scale` decimals, refused with
// "numeric field overflow" when it then needs more than precision - scale integer digits.
Result<Decimal> fit_numeric(const Decimal& d, int precision, int scale);
// The precision and scale a NUMERIC type text declares ("NUMERIC(10, 2)", "DECIMAL(5)": scale
// 0); nothing for a type text without them. Errors: "NUMERIC precision p must be between 1 and
// 1000", "NUMERIC scale s must be between -1000 and 1000".
Result<std::optional<NumericModifier>> numeric_modifier_of(std::string_view type_text);
// Refuses a value past what NUMERIC holds at all ("value overflows numeric format").
Result<Decimal> within_numeric_limits(Decimal d);

__extension__ using WideInt = __int128;

// The decimal coefficient / 10^scale of a 128-bit coefficient.
Decimal decimal_of_wide(WideInt coefficient, int scale);

// The stored form: a 64-bit coefficient in int_val with its scale, else the text.
Value numeric_value(const Decimal& d);

// A decimal of at most 18 significant digits and 18 decimals: coefficient / 10^scale.
struct ShortDecimal {
    std::int64_t coefficient = 0;
    int scale = 0;
};
// Decimal::parse for the common plain text (an optional sign, digits with an optional point,
// nothing else) that fits a ShortDecimal, read without GMP; nothing for any other text.
std::optional<ShortDecimal> parse_short_decimal(std::string_view text);
// fit_numeric for a short decimal and a scale of 0-18, when the result stays short: rounded
// half away from zero (or widened) to `scale` decimals. Nothing when it does not stay short;
// "numeric field overflow" when it needs more than `precision` digits.
std::optional<Result<ShortDecimal>> fit_short_numeric(ShortDecimal d, int precision, int scale);
// The text of a 128-bit coefficient / 10^scale, as Decimal::to_text gives it.
std::string wide_decimal_text(WideInt coefficient, int scale);
// numeric_value(*divide(a, b)) for two integers, computed in 128-bit words (an average of a
// window frame per row without GMP); nothing when b is zero or a * 10^scale needs more.
std::optional<Value> divide_integers(std::int64_t a, std::int64_t b);
// A NUMERIC value's text without trailing zero decimals ("1.50" -> "1.5", "2.00" -> "2"): the
// text two equal values share.
std::string normalised_numeric_text(const Value& v);
// The nearest double to a stored NUMERIC value (or an integer value's).
double numeric_double(const Value& v);
// The decimal a stored NUMERIC value (or any integer value) holds; 0 for a NULL.
Decimal decimal_of(const Value& v);

}  // namespace kivdb
