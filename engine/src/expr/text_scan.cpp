// Number readers and renderers of the expression compiler, and its CASE-aware top-level map.
#include "expr/text_scan.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb::expr {
namespace {

bool is_digit(char c) { return is_ascii_digit(c); }
bool is_word_char(char c) {
    return is_digit(c) || is_ascii_alpha(c) || c == '_';
}

// The keyword `word` (upper case) stands at `pos` of `text` as a whole word.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos + word.size() > text.size()) return false;
    // Both neighbours are checked, so CASE is found neither in LOWERCASE nor in CASE_ID.
    if (pos > 0 && is_word_char(text[pos - 1])) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_upper(text[pos + i]) != word[i]) return false;
    }
    const std::size_t end = pos + word.size();
    return end == text.size() || !is_word_char(text[end]);
}

}  // namespace

// The core readers, under the names the expression compiler has always used.
std::optional<std::int64_t> parse_i64_opt(std::string_view text) {
    return parse_int64_literal(text);
}

std::optional<double> parse_f64_opt(std::string_view text) { return parse_float_literal(text); }

std::string float_shortest_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation needs 309 digits for the largest doubles and about 330 characters for the
    // smallest, so 400 holds either.
    std::array<char, 400> buf{};
    const auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    std::string out(buf.data(), ptr);
    // Negative zero is written as "-0"; it must read as plain zero.
    if (out == "-0") out = "0";
    return out;
}

std::string float_two_decimal_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::array<char, 400> buf{};
    const auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::fixed, 2);
    if (ec != std::errc()) return "NaN";
    return std::string(buf.data(), ptr);
}

std::string float_result_text(double value) {
    constexpr double kTwo63 = 9223372036854775808.0;
    // The range test comes before the cast, which is undefined for a value outside int64. So 3.0
    // gives "3", 2.5 gives "2.50", and 2^63 itself takes the two-decimal form.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kTwo63) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return float_two_decimal_text(value);
}

// Marks start at 0, so bytes the walk passes over, such as quoted ones, are never top level.
TopLevelMap::TopLevelMap(std::string_view text) : top_(text.size(), 0) {
    int parens = 0;
    int cases = 0;
    std::size_t skip_to = 0;  // past a CASE or END keyword already taken
    walk_outside_quotes(text, 0, [&](std::size_t i) {
        if (i < skip_to) return false;
        const char c = text[i];
        // Brackets nest like parentheses: nothing inside a subscript or ARRAY[...] is at top
        // level.
        if (c == '(' || c == '[') {
            // An opening bracket is marked before the depth rises and a closing one after it
            // falls, so in "f(a)" both parentheses are at top level and only the a is not.
            top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
            ++parens;
        } else if (c == ')' || c == ']') {
            --parens;
            top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
        } else if (parens <= 0 && word_at(text, i, "CASE")) {
            top_[i] = cases == 0 ? 1 : 0;
            ++cases;
            skip_to = i + 4;
        } else if (parens <= 0 && cases > 0 && word_at(text, i, "END")) {
            --cases;
            skip_to = i + 3;
        } else {
            top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
        }
        return false;
    });
}

std::optional<std::size_t> TopLevelMap::find(std::string_view haystack, std::string_view needle,
                                             std::size_t from) const {
    // An empty needle has no last byte for the check below.
    if (needle.empty()) return std::nullopt;
    std::size_t pos = haystack.find(needle, from);
    while (pos != std::string_view::npos) {
        // Positions in the haystack index this map, so both texts must match byte for byte in
        // length. In "(a = 1) = b" the "=" at 3 is refused and the one at 8 returned.
        if (at_top(pos) && at_top(pos + needle.size() - 1)) return pos;
        pos = haystack.find(needle, pos + 1);
    }
    return std::nullopt;
}

}  // namespace kivdb::expr
