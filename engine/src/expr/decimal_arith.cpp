// Exact + - * / % over decimal texts: 128-bit integers for short operands of + - *, GMP
// decimals for everything else.
#include "expr/decimal_arith.h"

#include <algorithm>

#include "core/decimal.h"
#include "core/numeric_nan.h"
#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb::expr {

namespace {

// Computes a chain of decimal texts and operators, taking * / % before + and -. The chain is first
// tried in 128-bit integers; when an operand is not short, an operator is / or %, or a step
// overflows, it is worked out again from the texts with big decimals. Failures such as division by
// zero come back as error texts, while an empty result means this code has no answer for the
// operands. Casting a value to NUMERIC is a separate entry that uses the same decimal type.
std::optional<WideDecimal> parse_short(std::string_view text) {
    const std::optional<ShortDecimal> d = parse_short_decimal(text);
    if (!d) return std::nullopt;
    return WideDecimal{d->coefficient, d->scale};
}

// The product is not checked for overflow; wide_step asks for at most 18 zeros when scales are not
// negative.
WideInt wide_power_of_ten(int n) {
    WideInt p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// + - * of two wide decimals, exact, or nothing when 128 bits are not enough.
std::optional<WideDecimal> wide_step(const WideDecimal& a, char op, const WideDecimal& b) {
    WideDecimal out;
    if (op == '*') {
        out.scale = a.scale + b.scale;
        if (__builtin_mul_overflow(a.mantissa, b.mantissa, &out.mantissa)) return std::nullopt;
        return out;
    }
    out.scale = std::max(a.scale, b.scale);
    // This bounds the powers of ten below. Products skip the test, so a product with a scale above
    // 18 fails here once something is added to it.
    if (out.scale > 18) return std::nullopt;
    WideInt x = 0;
    WideInt y = 0;
    // Both sides are brought to the larger scale before they meet: 1.5 + 0.25 becomes 150 + 25 at
    // scale 2, which is 1.75.
    if (__builtin_mul_overflow(a.mantissa, wide_power_of_ten(out.scale - a.scale), &x) ||
        __builtin_mul_overflow(b.mantissa, wide_power_of_ten(out.scale - b.scale), &y)) {
        return std::nullopt;
    }
    const bool overflow = op == '+' ? __builtin_add_overflow(x, y, &out.mantissa)
                                    : __builtin_sub_overflow(x, y, &out.mantissa);
    if (overflow) return std::nullopt;
    return out;
}

// The chain over short operands when it holds only + - *; nothing otherwise.
std::optional<std::string> short_chain(const std::vector<DecimalOperand>& values,
                                       const std::vector<char>& ops) {
    std::vector<WideDecimal> terms;
    terms.reserve(values.size());
    for (const DecimalOperand& value : values) {
        const auto d = parse_short(*value.text);
        if (!d) return std::nullopt;
        terms.push_back(*d);
    }
    const auto result = wide_decimal_chain(terms, ops);
    if (!result) return std::nullopt;
    return wide_decimal_text(result->mantissa, result->scale);
}

struct Term {
    Decimal value;
    bool integer = false;
};

// One multiplicative step; an error text when it fails.
std::optional<std::string> multiplicative_step(Term& left, char op, const Term& right) {
    const bool integers = left.integer && right.integer;
    // One non-integer operand ends truncation for the rest of the term, but not for steps already
    // taken: 7 / 2 * 1.5 with integers 7 and 2 is 3 * 1.5.
    left.integer = integers;
    if (op == '*') {
        left.value = multiply(left.value, right.value);
        return std::nullopt;
    }
    // Tested for both / and %, ahead of the results dereferenced below without a check.
    if (right.value.sign() == 0) return make_error_text("division by zero");
    if (op == '%') {
        left.value = *modulo(left.value, right.value);
    } else if (integers) {
        left.value = *divide_truncated(left.value, right.value);
    } else {
        left.value = *divide(left.value, right.value);
    }
    return std::nullopt;
}

}  // namespace

// Needs at least one value and an operator between each pair, since values[0] and ops[i - 1] are
// read unchecked.
std::optional<WideDecimal> wide_decimal_chain(std::span<const WideDecimal> values,
                                              std::span<const char> ops) {
    // Left to right: each product term is finished before the sum so far takes it.
    std::optional<WideDecimal> sum;
    // The operator waits here until the term on its right is complete. In 10 - 2 * 3 the sum holds
    // 10 and the '-' while the term grows from 2 to 6, and the last line gives 4.
    char sum_op = '+';
    std::optional<WideDecimal> term = values[0];
    for (std::size_t i = 1; i < values.size() && term; ++i) {
        const char op = ops[i - 1];
        if (op == '*') {
            term = wide_step(*term, '*', values[i]);
            continue;
        }
        if (op != '+' && op != '-') return std::nullopt;
        sum = sum ? wide_step(*sum, sum_op, *term) : term;
        if (!sum) return std::nullopt;
        sum_op = op;
        term = values[i];
    }
    if (!term) return std::nullopt;
    return sum ? wide_step(*sum, sum_op, *term) : term;
}

std::optional<std::string> numeric_literal_text(std::string_view text) {
    const auto d = Decimal::parse(text);
    if (!d) return std::nullopt;
    return d->to_text();
}

std::string cast_to_numeric(std::string_view value, std::string_view type_text) {
    const std::string_view word = trim(value);
    // NaN has no digits for a NUMERIC(p, s) to limit.
    if (is_nan_word(word)) return std::string(kNumericNanText);
    const auto read = Decimal::parse(word);
    if (!read) {
        return make_error_text("invalid input syntax for type numeric: \"" + std::string(word) +
                               "\"");
    }
    // The type is read after the value, so when both are bad the value's error is the one
    // reported.
    Result<std::optional<NumericModifier>> modifier = numeric_modifier_of(type_text);
    if (!modifier) return make_error_text(modifier.error());
    // The Result holds an optional: with no declared precision and scale, the number only has to
    // stay within the general limits.
    Result<Decimal> kept = *modifier
                               ? fit_numeric(*read, (*modifier)->precision, (*modifier)->scale)
                               : within_numeric_limits(*read);
    if (!kept) return make_error_text(kept.error());
    return kept->to_text();
}

// Expects at least one value, one operator fewer than values, and no null text pointers.
std::optional<std::string> decimal_arith(const std::vector<DecimalOperand>& values,
                                         const std::vector<char>& ops) {
    // Checked first because multiplicative_step treats whatever is not * or % as a division.
    if (std::any_of(ops.begin(), ops.end(), [](char op) {
            return op != '+' && op != '-' && op != '*' && op != '/' && op != '%';
        })) {
        return std::nullopt;
    }
    // NaN with anything is NaN.
    if (std::any_of(values.begin(), values.end(),
                    [](const DecimalOperand& v) { return is_nan_word(*v.text); })) {
        // Answered before any division is tried, so NaN / 0 is NaN and not an error.
        return std::string(kNumericNanText);
    }
    if (auto fast = short_chain(values, ops)) return fast;
    std::vector<Term> terms;
    std::vector<char> pending;
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto d = Decimal::parse(*values[i].text);
        if (!d) return std::nullopt;
        Term term{std::move(*d), values[i].integer};
        // The first value and each one after + or - open a new term; the others fold into the
        // latest term at once. For integers 10 - 7 / 2 * 2, the terms are 10 and 7, the second
        // becoming 3 and then 6, and the result is 4.
        if (i == 0 || ops[i - 1] == '+' || ops[i - 1] == '-') {
            if (i > 0) pending.push_back(ops[i - 1]);
            terms.push_back(std::move(term));
        } else if (auto error = multiplicative_step(terms.back(), ops[i - 1], term)) {
            return error;
        }
    }
    // There is one more term than pending operators, so pending[i] joins the running result to
    // terms[i + 1].
    Decimal result = terms[0].value;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        result = pending[i] == '+' ? add(result, terms[i + 1].value)
                                   : subtract(result, terms[i + 1].value);
    }
    Result<Decimal> kept = within_numeric_limits(std::move(result));
    if (!kept) return make_error_text(kept.error());
    return kept->to_text();
}

}  // namespace kivdb::expr
