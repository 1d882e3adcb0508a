// Number readers and renderers of the expression compiler, and its CASE-aware top-level map.
// (Trimming, case folding, quoting and list splitting are the core scanners': core/text_util.h,
// core/quoting.h, core/scanners.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb::expr {

// An optional sign and decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64_opt(std::string_view text);
// An optional sign, digits with an optional point and exponent, or inf/infinity/nan in any
// case. The text is taken unchanged: blanks make it unreadable.
std::optional<double> parse_f64_opt(std::string_view text);

// Shortest text that reads back to the same double, never in exponent notation; "NaN",
// "inf", "-inf" for the special values.
std::string float_shortest_text(double value);
// Fixed notation with exactly two decimals.
std::string float_two_decimal_text(double value);
// Integer form when integral and below 2^63 in magnitude, else the two-decimal form.
std::string float_result_text(double value);

// Marks, for each byte of a text, whether it lies at the top level: outside quoted tokens
// (core/quoting.h), at parenthesis depth zero and outside CASE ... END, so that operators inside a
// CASE expression never split the expression around it.
class TopLevelMap {
public:
    explicit TopLevelMap(std::string_view text);
    bool at_top(std::size_t pos) const { return pos < top_.size() && top_[pos] != 0; }
    // First top-level occurrence of `needle` in `haystack` (an upper-cased copy of the same
    // text when looking for keywords), starting at `from`.
    std::optional<std::size_t> find(std::string_view haystack, std::string_view needle,
                                    std::size_t from = 0) const;

private:
    std::vector<std::uint8_t> top_;
};

}  // namespace kivdb::expr
