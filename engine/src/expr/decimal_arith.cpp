// Exact + - * over decimal texts in 128-bit integers scaled by a power of ten.
#include "expr/decimal_arith.h"

#include <algorithm>

#include "core/text_util.h"

namespace kivdb::expr {

namespace {

__extension__ using Int128 = __int128;

// The value is mantissa / 10^scale.
struct Decimal {
    Int128 mantissa = 0;
    int scale = 0;
};

// Digits beyond this would leave 128 bits in a product before it is rounded.
constexpr std::size_t kMaxDigits = 18;

std::optional<Decimal> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    Decimal d;
    bool point = false;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_ascii_digit(c)) return std::nullopt;
        if (d.mantissa == 0 && c == '0' && !point) continue;  // leading zeros
        if (++digits > kMaxDigits) return std::nullopt;
        d.mantissa = d.mantissa * 10 + (c - '0');
        if (point) ++d.scale;
    }
    if (text.empty() || text == ".") return std::nullopt;
    if (negative) d.mantissa = -d.mantissa;
    return d;
}

Int128 power_of_ten(int n) {
    Int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// The same value at a larger scale; nullopt when it leaves 128 bits.
std::optional<Int128> rescaled(const Decimal& d, int scale) {
    Int128 out = 0;
    if (__builtin_mul_overflow(d.mantissa, power_of_ten(scale - d.scale), &out)) {
        return std::nullopt;
    }
    return out;
}

// Rounds half away from zero to at most two decimals.
Decimal to_numeric_scale(Decimal d) {
    if (d.scale <= kNumericMaxScale) return d;
    const Int128 divisor = power_of_ten(d.scale - kNumericMaxScale);
    Int128 q = d.mantissa / divisor;
    const Int128 r = d.mantissa % divisor;
    if ((r < 0 ? -r : r) * 2 >= divisor) q += d.mantissa < 0 ? -1 : 1;
    return {q, kNumericMaxScale};
}

std::string decimal_text(const Decimal& d) {
    Int128 m = d.mantissa < 0 ? -d.mantissa : d.mantissa;
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= static_cast<std::size_t>(d.scale)) digits.push_back('0');
    std::reverse(digits.begin(), digits.end());
    if (d.scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(d.scale), ".");
    return d.mantissa < 0 ? "-" + digits : digits;
}

std::optional<Decimal> add(const Decimal& a, const Decimal& b, bool subtract) {
    const int scale = std::max(a.scale, b.scale);
    const auto x = rescaled(a, scale);
    const auto y = rescaled(b, scale);
    if (!x || !y) return std::nullopt;
    Decimal out{0, scale};
    const bool overflow = subtract ? __builtin_sub_overflow(*x, *y, &out.mantissa)
                                   : __builtin_add_overflow(*x, *y, &out.mantissa);
    if (overflow) return std::nullopt;
    return out;
}

std::optional<Decimal> multiply(const Decimal& a, const Decimal& b) {
    Decimal out{0, a.scale + b.scale};
    if (__builtin_mul_overflow(a.mantissa, b.mantissa, &out.mantissa)) return std::nullopt;
    // Rounded at once, so a chain of products keeps its digits in range.
    return to_numeric_scale(out);
}

}  // namespace

std::optional<std::string> numeric_literal_text(std::string_view text) {
    const auto d = parse_decimal(text);
    if (!d) return std::nullopt;
    return decimal_text(to_numeric_scale(*d));
}

std::optional<std::string> decimal_arith(const std::vector<std::string>& values,
                                         const std::vector<char>& ops) {
    std::vector<Decimal> xs;
    for (const std::string& v : values) {
        const auto d = parse_decimal(v);
        if (!d) return std::nullopt;
        xs.push_back(*d);
    }
    if (std::any_of(ops.begin(), ops.end(),
                    [](char op) { return op != '+' && op != '-' && op != '*'; })) {
        return std::nullopt;
    }
    std::vector<Decimal> terms{xs[0]};
    std::vector<char> pending;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == '*') {
            auto product = multiply(terms.back(), xs[i + 1]);
            if (!product) return std::nullopt;
            terms.back() = *product;
        } else {
            terms.push_back(xs[i + 1]);
            pending.push_back(ops[i]);
        }
    }
    Decimal result = terms[0];
    for (std::size_t i = 0; i < pending.size(); ++i) {
        auto sum = add(result, terms[i + 1], pending[i] == '-');
        if (!sum) return std::nullopt;
        result = *sum;
    }
    return decimal_text(to_numeric_scale(result));
}

}  // namespace kivdb::expr
