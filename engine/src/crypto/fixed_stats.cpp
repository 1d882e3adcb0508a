// Fixed-point series statistics with defined wrapping arithmetic.
#include "crypto/fixed_stats.h"

#include <limits>

namespace kivdb {

namespace {

using U = std::uint64_t;

std::int64_t as_signed(U v) { return static_cast<std::int64_t>(v); }
// Signed overflow is undefined in C++, so the sum is formed unsigned and stays unsigned until
// as_signed turns it back.
U add(std::int64_t a, std::int64_t b) { return static_cast<U>(a) + static_cast<U>(b); }
// The low 64 bits of a product are the same for signed and unsigned operands, so negative factors
// come out right.
std::int64_t mul(std::int64_t a, std::int64_t b) {
    return as_signed(static_cast<U>(a) * static_cast<U>(b));
}
std::int64_t sub(std::int64_t a, std::int64_t b) {
    return as_signed(static_cast<U>(a) - static_cast<U>(b));
}

// Truncating division by a positive divisor; never INT64_MIN / -1.
std::int64_t div_positive(std::int64_t a, std::int64_t b) { return b <= 0 ? 0 : a / b; }

// Reads n values without a bounds check; the exported functions reject an n above the series size
// before they get here.
std::int64_t wrapped_sum(std::span<const std::int64_t> series, std::size_t n) {
    U sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<U>(series[i]);
    return as_signed(sum);
}

// The quotient loses its fraction toward zero: 1 and 2 average to 1, -1 and -2 to -1.
std::int64_t mean_of(std::span<const std::int64_t> series, std::size_t n) {
    return div_positive(wrapped_sum(series, n), static_cast<std::int64_t>(n));
}

// Slope times 1,000 about the integer centre (n - 1) / 2; 0 when the positions do not vary.
std::int64_t centred_slope(std::span<const std::int64_t> series, std::size_t n) {
    const std::int64_t mean = mean_of(series, n);
    const auto centre = static_cast<std::int64_t>((n - 1) / 2);
    std::int64_t f = 0;
    std::int64_t e = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Offsets from the centre run from -2 to 2 for n = 5, and from -1 to 2 for n = 4, where
        // the centre is cut to 1.
        const std::int64_t x = static_cast<std::int64_t>(i) - centre;
        f = as_signed(add(f, mul(sub(series[i], mean), x)));
        e = as_signed(add(e, mul(x, x)));
    }
    // A single value gives e = 0, which div_positive answers with 0 instead of dividing.
    return div_positive(mul(f, 1000), e);
}

// Largest r with r * r <= m, by Newton's method.
U integer_sqrt(U m) {
    if (m < 2) return m;
    U x = m;
    U y = m / 2 + 1;  // (m + 1) / 2 without overflow at the top of the range
    while (y < x) {
        x = y;
        y = (x + m / x) / 2;
    }
    return x;
}

}  // namespace

// Averages the squared distances from the integer mean. For 2, 4, 6 the mean is 4 and s is 8, so q
// = 2 and r = 2 give 2000 + 666 = 2666.
std::int64_t fixed_variance(std::span<const std::int64_t> series, std::size_t n) {
    if (n == 0 || n > series.size()) return 0;
    const std::int64_t mean = mean_of(series, n);
    U s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t d = sub(series[i], mean);
        s += static_cast<U>(d) * static_cast<U>(d);
    }
    // (s * 1000) / n without a wider type: split s by n first. Only the low 64 bits are kept.
    const U q = s / n;
    const U r = s % n;
    return as_signed(q * 1000U + (r * 1000U) / n);
}

std::int64_t fixed_trend(std::span<const std::int64_t> series, std::size_t n) {
    if (n < 2 || n > series.size()) return 0;
    return centred_slope(series, n);
}

// Adds three parts in thousandths: the mean, the slope times the target position, and minus the
// slope times the middle position. For 1, 2, 3 and one step these are 2000, 3000 and -1000, which
// gives 4000.
std::int64_t fixed_forecast(std::span<const std::int64_t> series, std::size_t n,
                            std::uint32_t steps) {
    if (n == 0 || n > series.size()) return 0;
    // One value has no slope, so its forecast is flat for any number of steps.
    if (n == 1) return mul(series[0], 1000);
    const std::int64_t slope = centred_slope(series, n);
    const auto count = static_cast<std::int64_t>(n);
    const std::int64_t c = div_positive(mul(wrapped_sum(series, n), 1000), count);
    // Positions count from 0, so the target is n + steps - 1, here in thousandths.
    const std::int64_t span_thousandths = sub(mul(as_signed(add(count, steps)), 1000), 1000);
    const std::int64_t b = mul(slope, span_thousandths) / 1000;
    // The middle position keeps its half here, unlike the integer centre in centred_slope: n = 4
    // gives 1500.
    const std::int64_t half = sub(mul(count, 1000), 1000) >> 1;
    const std::int64_t a = sub(0, mul(slope, half) / 1000);
    return as_signed(add(as_signed(add(a, b)), c));
}

// Divides the sum of cross products by the root of the product of both squared sums. For 1, 2, 3
// against 2, 4, 6, p is 4 and m is 2 * 8 = 16 with root 4, so the result is 1000.
std::int64_t fixed_correlation(std::span<const std::int64_t> x, std::span<const std::int64_t> y,
                               std::size_t n) {
    if (n < 2 || n > x.size() || n > y.size()) return 0;
    const std::int64_t mean_x = mean_of(x, n);
    const std::int64_t mean_y = mean_of(y, n);
    std::int64_t p = 0;
    U sx = 0;
    U sy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t dx = sub(x[i], mean_x);
        const std::int64_t dy = sub(y[i], mean_y);
        p = as_signed(add(p, mul(dx, dy)));
        sx += static_cast<U>(dx) * static_cast<U>(dx);
        sy += static_cast<U>(dy) * static_cast<U>(dy);
    }
    constexpr U kMax = std::numeric_limits<U>::max();
    // A product too large for 64 bits is held at the maximum, since a wrapped one would give a
    // small, unrelated divisor. Testing sx first avoids dividing by zero.
    const U m = (sx != 0 && sy > kMax / sx) ? kMax : sx * sy;
    // A series whose values all equal its mean makes m zero; returning here also keeps the divisor
    // below from being 0.
    if (m == 0) return 0;
    return mul(p, 1000) / static_cast<std::int64_t>(integer_sqrt(m));
}

}  // namespace kivdb
