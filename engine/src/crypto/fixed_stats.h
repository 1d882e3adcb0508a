// Statistics of integer series in fixed point: each result is the statistic times 1,000,
// truncated toward zero. Sums and products wrap on 64-bit overflow (computed unsigned, so
// wrapping is defined), divisions truncate toward zero, means are integer means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kivdb {

// 1,000 x the population variance of the first n values (1 <= n <= series size).
std::int64_t fixed_variance(std::span<const std::int64_t> series, std::size_t n);
// 1,000 x the least-squares slope against the centred position; 0 when n < 2.
std::int64_t fixed_trend(std::span<const std::int64_t> series, std::size_t n);
// 1,000 x the linear forecast `steps` positions past the last of the first n values.
std::int64_t fixed_forecast(std::span<const std::int64_t> series, std::size_t n,
                            std::uint32_t steps);
// 1,000 x the Pearson correlation of the first n values of x and y; 0 when n < 2.
std::int64_t fixed_correlation(std::span<const std::int64_t> x, std::span<const std::int64_t> y,
                               std::size_t n);

}  // namespace kivdb
