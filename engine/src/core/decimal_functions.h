// Logarithms, exponentials and powers of NUMERIC values, computed exactly on GMP integers to
// PostgreSQL's result scales: no step goes through a binary float, and each result is the
// exact value rounded half away from zero to its scale.
#pragma once

#include "core/decimal.h"
#include "core/result.h"

namespace kivdb {

// ln(x) at PostgreSQL's scale (at least 16 significant digits, never fewer decimals than x).
// Errors: "cannot take logarithm of zero", "cannot take logarithm of a negative number".
Result<Decimal> decimal_ln(const Decimal& x);
// log(base, x): ln(x) / ln(base) at PostgreSQL's scale; the logarithm errors as ln's (the
// base's first), "division by zero" for base 1.
Result<Decimal> decimal_log(const Decimal& base, const Decimal& x);
// e raised to x at PostgreSQL's scale; "value overflows numeric format" past it.
Result<Decimal> decimal_exp(const Decimal& x);
// base ^ exponent as PostgreSQL's numeric power gives it: a whole exponent raises exactly,
// any other goes through exp(exponent * ln(base)). Errors: "zero raised to a negative power is
// undefined", "a negative number raised to a non-integer power yields a complex result",
// "value overflows numeric format".
Result<Decimal> decimal_power(const Decimal& base, const Decimal& exponent);

}  // namespace kivdb
