// Text helpers of the expression compiler: readers, number renderers and quote-aware scanning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb::expr {

std::string_view trim(std::string_view text);
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool equals_ci(std::string_view a, std::string_view b);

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

// Blanks trimmed, then every single quote at either end removed.
std::string_view trim_quotes(std::string_view text);
// Every leading and trailing single quote removed, then each doubled quote read as one.
std::string unquote_sql_literal(std::string_view text);
// The text is one complete single-quoted literal: its content with doubled quotes read as one.
std::optional<std::string> read_quoted_literal(std::string_view text);

// Marks, for each byte of a text, whether it lies at the top level: outside single-quoted
// strings, at parenthesis depth zero and outside CASE ... END, so that operators inside a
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

// Cuts at commas outside single quotes and parentheses; pieces untrimmed; never empty.
std::vector<std::string_view> split_commas_top_level(std::string_view text);
// Position of the ")" closing the "(" at `open`, quote-aware.
std::optional<std::size_t> matching_paren(std::string_view text, std::size_t open);
// The text starts with "(" whose matching ")" is the last byte.
bool is_enclosed_in_parens(std::string_view text);

}  // namespace kivdb::expr
