// Readers, renderers and quote-aware scanners shared by the expression compiler.
#include "expr/text_scan.h"

#include <array>
#include <charconv>
#include <cmath>

namespace kivdb::expr {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The keyword `word` (upper case) stands at `pos` of `text` as a whole word.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
    if (pos + word.size() > text.size()) return false;
    if (pos > 0 && is_word_char(text[pos - 1])) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(text[pos + i]) != word[i]) return false;
    }
    const std::size_t end = pos + word.size();
    return end == text.size() || !is_word_char(text[end]);
}

// Syntax check of the float reader: digits with optional point and exponent.
bool is_decimal_float_syntax(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

std::optional<std::int64_t> parse_i64_opt(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    if (body.size() != text.size() && !body.empty() && body.front() == '-') return std::nullopt;
    const std::size_t sign = (!body.empty() && body.front() == '-') ? 1 : 0;
    if (body.size() <= sign) return std::nullopt;
    for (std::size_t i = sign; i < body.size(); ++i) {
        if (!is_digit(body[i])) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto* last = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), last, value);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::optional<double> parse_f64_opt(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ci(body, "inf") || equals_ci(body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (equals_ci(body, "nan")) return std::nan("");
    if (!is_decimal_float_syntax(text)) return std::nullopt;
    double value = 0;
    const auto* first = body.data();
    const auto* last = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as strtod gives them.
        value = (body.find_first_of("eE") != std::string_view::npos &&
                 body.find("e-") == std::string_view::npos &&
                 body.find("E-") == std::string_view::npos)
                    ? HUGE_VAL
                    : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string float_shortest_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::array<char, 400> buf{};
    const auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::fixed);
    if (ec != std::errc()) return "NaN";
    std::string out(buf.data(), ptr);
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
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kTwo63) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return float_two_decimal_text(value);
}

std::string_view trim_quotes(std::string_view text) {
    std::string_view t = trim(text);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    return t;
}

std::string unquote_sql_literal(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        out.push_back(t[i]);
        if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') ++i;
    }
    return out;
}

std::optional<std::string> read_quoted_literal(std::string_view text) {
    if (text.size() < 2 || text.front() != '\'') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '\'') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\'') {
            out.push_back('\'');
            ++i;
            continue;
        }
        if (i + 1 == text.size()) return out;
        return std::nullopt;
    }
    return std::nullopt;
}

TopLevelMap::TopLevelMap(std::string_view text) : top_(text.size(), 0) {
    bool quoted = false;
    int parens = 0;
    int cases = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '(') {
            top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
            ++parens;
            continue;
        }
        if (c == ')') {
            --parens;
            top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
            continue;
        }
        if (parens <= 0 && word_at(text, i, "CASE")) {
            top_[i] = cases == 0 ? 1 : 0;
            ++cases;
            i += 3;
            continue;
        }
        if (parens <= 0 && cases > 0 && word_at(text, i, "END")) {
            --cases;
            i += 2;
            continue;
        }
        top_[i] = (parens <= 0 && cases == 0) ? 1 : 0;
    }
}

std::optional<std::size_t> TopLevelMap::find(std::string_view haystack, std::string_view needle,
                                             std::size_t from) const {
    if (needle.empty()) return std::nullopt;
    std::size_t pos = haystack.find(needle, from);
    while (pos != std::string_view::npos) {
        if (at_top(pos) && at_top(pos + needle.size() - 1)) return pos;
        pos = haystack.find(needle, pos + 1);
    }
    return std::nullopt;
}

std::vector<std::string_view> split_commas_top_level(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            --depth;
        } else if (!quoted && depth == 0 && c == ',') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::optional<std::size_t> matching_paren(std::string_view text, std::size_t open) {
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            if (--depth == 0) return i;
        }
    }
    return std::nullopt;
}

bool is_enclosed_in_parens(std::string_view text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    const auto close = matching_paren(text, 0);
    return close && *close == text.size() - 1;
}

}  // namespace kivdb::expr
