// Exact decimal arithmetic for NUMERIC expressions, with PostgreSQL's result scales: the larger
// scale for + and -, the sum of the scales for *, at least 16 significant digits for /, and the
// larger scale for %: 1.25 * 1.5 is 1.875, 7.0 / 2 is 3.5000000000000000.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"

namespace kivdb::expr {

// A decimal whose coefficient fits 128 bits: mantissa / 10^scale.
struct WideDecimal {
    WideInt mantissa = 0;
    int scale = 0;
};

// values[0] ops[0] values[1] … over + - * only, * before + and -, at PostgreSQL's scales;
// nothing when an operator is another or 128 bits are not enough (the long form then answers).
std::optional<WideDecimal> wide_decimal_chain(std::span<const WideDecimal> values,
                                              std::span<const char> ops);

// A number literal as PostgreSQL reads a NUMERIC one ("1.50", ".5", "-3.", "1.5e3"), its digits
// and scale kept; nullopt for anything else (words, blanks).
std::optional<std::string> numeric_literal_text(std::string_view text);

// A value cast to a NUMERIC type ("NUMERIC", "DECIMAL(10, 2)"): its digits kept, or rounded
// to the declared scale; an error text when it is no number or does not fit.
std::string cast_to_numeric(std::string_view value, std::string_view type_text);

// One operand of a chain: its text, and whether it is of an integer type (so that an integer
// divided by an integer stays an integer, as in SQL).
struct DecimalOperand {
    const std::string* text = nullptr;
    bool integer = false;
};

// values[0] ops[0] values[1] … with * / % before + and -; nullopt unless every value is a
// number and every operator one of + - * / %. Errors ("division by zero", "value overflows
// numeric format") come back as error texts.
std::optional<std::string> decimal_arith(const std::vector<DecimalOperand>& values,
                                         const std::vector<char>& ops);

}  // namespace kivdb::expr
