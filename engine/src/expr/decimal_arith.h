// Exact decimal arithmetic for NUMERIC expressions. NUMERIC keeps hundredths, so a result keeps
// the scale PostgreSQL would give it (the larger scale for + and -, the sum of scales for *)
// up to two decimals, rounded half away from zero beyond that: 12.50 * 2 is 25.00, 1.5 + 1 is
// 2.5, 1.25 * 1.5 is 1.88.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb::expr {

// The most decimals a NUMERIC value keeps.
inline constexpr int kNumericMaxScale = 2;

// A decimal literal as written ("1.5", "12.50", ".5", "-3."), its scale kept up to two
// decimals ("1.005" is "1.01"); nullopt for anything else (exponents, words, blanks).
std::optional<std::string> numeric_literal_text(std::string_view text);

// values[0] ops[0] values[1] … with * before + and -; nullopt unless every value is a plain
// decimal, every operator is +, - or * and the exact result fits in 128 bits.
std::optional<std::string> decimal_arith(const std::vector<std::string>& values,
                                         const std::vector<char>& ops);

}  // namespace kivdb::expr
