// Calendar arithmetic from 1970 and the unsigned number readers.
#include "core/calendar.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace kivdb::test {
namespace {

// Checks the conversions between calendar dates and day numbers, where day 0 is 1 January 1970 and
// earlier days are negative, along with the helpers built around them. Fixed values anchor the
// arithmetic, and a sweep then shows that both directions agree. Out-of-range months are clamped,
// while out-of-range days run on into the neighbouring month.
TEST(Calendar, DaysSinceEpoch) {
    EXPECT_EQ(days_since_epoch(1970, 1, 1), 0);
    EXPECT_EQ(days_since_epoch(2000, 1, 1), 10957);
    // 54 years of 365 days plus 13 leap days reach 19723 on 1 January 2024; 31 + 29 more days give
    // 19783.
    EXPECT_EQ(days_since_epoch(2024, 3, 1), 19783);
    EXPECT_EQ(days_since_epoch(1969, 12, 31), -1);
    EXPECT_EQ(days_since_epoch(2024, 3, 0), 19782);  // the day before the first
    EXPECT_EQ(days_since_epoch(2023, 2, 29), days_since_epoch(2023, 3, 1));
    EXPECT_EQ(days_since_epoch(2024, 0, 1), days_since_epoch(2024, 1, 1));  // clamped
    EXPECT_EQ(days_since_epoch(2024, 99, 1), days_since_epoch(2024, 12, 1));
    // Extreme arguments stay defined.
    EXPECT_LT(days_since_epoch(-2147483647 - 1, 1, 1), 0);
    EXPECT_GT(days_since_epoch(2147483647, 12, 2147483647), 0);
}

TEST(Calendar, DayOfWeek) {
    // Weekdays count from Sunday as 0. Month 13 is clamped to December: 1 December 2024 is a
    // Sunday, whereas rolling over to January 2025 would give 3.
    const struct {
        int y, m, d, weekday;
    } cases[] = {
        {1970, 1, 1, 4}, {2000, 1, 1, 6}, {2024, 2, 29, 4}, {1969, 12, 31, 3},
        {1600, 3, 1, 3}, {1, 1, 1, 1},    {2024, 13, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(day_of_week(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m;
}

TEST(Calendar, MonthTables) {
    EXPECT_EQ(days_before_month(3, month_lengths(2024)), 60);
    EXPECT_EQ(days_before_month(3, month_lengths(2023)), 59);
    EXPECT_EQ(days_before_month(1, month_lengths(2024)), 0);
    EXPECT_EQ(days_before_month(-4, month_lengths(2024)), 0);
    // Months past 12 give the whole year: 365 for 1900, a century year without a leap day, and 366
    // for 2000.
    EXPECT_EQ(days_before_month(13, month_lengths(1900)), 365);
    EXPECT_EQ(days_before_month(40, month_lengths(2000)), 366);
}

TEST(Calendar, CivilConversionRoundTrips) {
    // The sweep runs from before year 0 to beyond year 9999, and its odd step lands on varying
    // days and months.
    for (std::int64_t days = -1'000'000; days <= 3'000'000; days += 1009) {
        const CivilDate d = civil_from_days(days);
        EXPECT_EQ(days_from_civil(d.year, d.month, d.day), days);
    }
}

TEST(Calendar, NumberReaders) {
    // Despite its name this returns the number itself, or nothing when the text is refused.
    EXPECT_EQ(is_integer_literal("+42"), 42u);
    EXPECT_EQ(is_integer_literal(" 7 "), 7u);
    EXPECT_EQ(is_integer_literal("18446744073709551615"), 18446744073709551615u);
    EXPECT_FALSE(is_integer_literal("18446744073709551616"));
    for (const char* bad : {"-5", "", "+", "-", "1a", "+-1", " "}) {
        EXPECT_FALSE(is_integer_literal(bad)) << bad;
        EXPECT_FALSE(parse_u32(bad)) << bad;
        EXPECT_FALSE(parse_u64(bad)) << bad;
    }
    EXPECT_EQ(parse_u32(" 7 "), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_u32("4294967296"));
    // Unlike the other two readers, parse_u64 does not skip blanks around the number.
    EXPECT_FALSE(parse_u64(" 7 "));
    EXPECT_EQ(parse_u64("+7"), 7u);
}

TEST(Calendar, EpochSecondsSplitAndFormat) {
    // Seconds before the epoch fall on earlier days with a non-negative second of the day.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {-86'400, "1969-12-31 00:00:00"},
        {-86'401, "1969-12-30 23:59:59"},
        {951'782'400, "2000-02-29 00:00:00"},
        {-62'135'596'800, "0001-01-01 00:00:00"},
        {-62'135'596'801, "0000-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        // The split rounds down: -86'401 becomes day -2 and second 86'399, not day -1 with a
        // negative second.
        const EpochInstant instant = split_epoch_seconds(c.seconds);
        EXPECT_GE(instant.second_of_day, 0) << c.seconds;
        EXPECT_LT(instant.second_of_day, kSecondsPerDay) << c.seconds;
        EXPECT_EQ(format_civil_timestamp(civil_from_days(instant.days), instant.second_of_day),
                  c.text)
            << c.seconds;
    }
}

TEST(Calendar, PositionIgnoreCase) {
    constexpr std::array<std::string_view, 3> names = {"alpha", "Beta", "gamma"};
    EXPECT_EQ(position_ignore_case("BETA", names), 1u);
    EXPECT_EQ(position_ignore_case("Gamma", names), 2u);
    EXPECT_EQ(position_ignore_case("alpha", names), 0u);
    // A name that is not listed gives 0, the same answer as the first entry.
    EXPECT_EQ(position_ignore_case("delta", names), 0u);
}

}  // namespace
}  // namespace kivdb::test
