// UTC calendar arithmetic without the C library's time zone state.
#include "persistence/utc_time.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace kivdb {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kLastYear = 10'000;

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t days_in_year(std::int64_t year) { return is_leap_year(year) ? 366 : 365; }

}  // namespace

std::string format_unix_timestamp(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t second_of_day = seconds % kSecondsPerDay;

    // Whole 400-year cycles (146,097 days) first, so far-future instants cost no long loop.
    std::int64_t year = 1970;
    while (year < kLastYear && days >= days_in_year(year)) {
        if (year % 400 == 0 && days >= 146'097 && year + 400 <= kLastYear) {
            days -= 146'097;
            year += 400;
            continue;
        }
        days -= days_in_year(year);
        ++year;
    }
    if (days >= days_in_year(year)) days = days_in_year(year) - 1;

    std::array<std::int64_t, 12> month_days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (is_leap_year(year)) month_days[1] = 29;
    int month = 0;
    while (days >= month_days[static_cast<std::size_t>(month)]) {
        days -= month_days[static_cast<std::size_t>(month)];
        ++month;
    }

    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(year), month + 1, static_cast<long long>(days + 1),
                  static_cast<long long>(second_of_day / 3'600),
                  static_cast<long long>(second_of_day % 3'600 / 60),
                  static_cast<long long>(second_of_day % 60));
    return text;
}

std::uint64_t unix_now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace kivdb
