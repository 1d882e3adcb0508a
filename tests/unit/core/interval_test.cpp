// Interval text to months, days and microseconds, and back to PostgreSQL's words.
#include "core/interval.h"

#include <gtest/gtest.h>

#include <limits>

namespace kivdb::test {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(Interval, Parse) {
    const struct {
        const char* text;
        IntervalParts parts;
    } cases[] = {
        {"90", {0, 0, 90 * kSecond}},
        {" '-30' ", {0, 0, -30 * kSecond}},
        {"1.5", {0, 0, 1'500'000}},
        {"1:30", {0, 0, 5400 * kSecond}},
        {"1:30:15.000005", {0, 0, 5415 * kSecond + 5}},
        {"\"2:00\"", {0, 0, 7200 * kSecond}},
        {"2 days", {0, 2, 0}},
        {"1 day 02:03:04.5", {0, 1, 7384 * kSecond + 500'000}},
        {"-1 days +02:00:00", {0, -1, 7200 * kSecond}},
        {"3 Weeks", {0, 21, 0}},
        {"1 yr 1 mon", {13, 0, 0}},
        {"1.5 months", {1, 15, 0}},
        {"1.5 days", {0, 1, 43200 * kSecond}},
        {"10 min 5 secs", {0, 0, 605 * kSecond}},
        {"250 ms 3 us", {0, 0, 250'003}},
        {"0.000001 sec", {0, 0, 1}},
        {"2 days 3 hours ago", {0, -2, -10800 * kSecond}},
        {"5 fortnights", {0, 0, 5 * kSecond}},
        {"x days", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"4 hours 30", {0, 0, 14430 * kSecond}},
        {"9999999999999 years", {119'999'999'999'988, 0, 0}},
        {"999999999999999999 years", {std::numeric_limits<std::int64_t>::max(), 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_interval(c.text), c.parts) << c.text;
}

TEST(Interval, Words) {
    const struct {
        IntervalParts parts;
        const char* words;
    } cases[] = {
        {{0, 0, 0}, "00:00:00"},
        {{0, 0, 60 * kSecond}, "00:01:00"},
        {{0, 0, 1'500'000}, "00:00:01.5"},
        {{0, 0, 1}, "00:00:00.000001"},
        {{0, 0, 25 * 3600 * kSecond}, "25:00:00"},
        {{0, 1, 0}, "1 day"},
        {{14, 3, 7384 * kSecond + 5}, "1 year 2 mons 3 days 02:03:04.000005"},
        {{-14, 0, 0}, "-1 years -2 mons"},
        {{0, -1, 7200 * kSecond}, "-1 days +02:00:00"},
        {{0, 0, -3 * 3600 * kSecond}, "-03:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_interval(c.parts), c.words) << c.words;
    EXPECT_FALSE(format_interval({0, 0, std::numeric_limits<std::int64_t>::min()}).empty());
}

TEST(Interval, StoredSpanFoldsMonthsAndDays) {
    EXPECT_EQ(interval_span_micros({1, 1, 1}), 31 * 86'400 * kSecond + 1);
    EXPECT_EQ(interval_from_micros(86'400 * kSecond + 5), (IntervalParts{0, 1, 5}));
    EXPECT_EQ(interval_span_micros({std::numeric_limits<std::int64_t>::max(), 0, 0}),
              std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace kivdb::test
