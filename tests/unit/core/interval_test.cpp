// Interval text to seconds and back.
#include "core/interval.h"

#include <gtest/gtest.h>

#include <limits>

namespace kivdb::test {
namespace {

TEST(Interval, ParseSeconds) {
    const struct {
        const char* text;
        std::int64_t seconds;
    } cases[] = {
        {"90", 90},
        {" '-30' ", -30},
        {"1:30", 5400},
        {"1:30:15", 5415},
        {"\"2:00\"", 7200},
        {"2 days", 172800},
        {"1 day 2 hours", 93600},
        {"3 Weeks", 1814400},
        {"1 yr 1 mon", 34128000},
        {"10 min 5 secs", 605},
        {"1.5 hours", 5400},
        {"-2 day", -172800},
        {"5 fortnights", 5},
        {"x days", 0},
        {"7", 7},
        {"", 0},
        {"4 hours 30", 14430},
        {"9999999999999 years", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_interval_seconds(c.text), c.seconds) << c.text;
}

TEST(Interval, Words) {
    EXPECT_EQ(format_interval(0), "0 secs");
    EXPECT_EQ(format_interval(60), "1 min");
    EXPECT_EQ(format_interval(7322), "2 hours 2 mins 2 secs");
    EXPECT_EQ(format_interval(86400), "1 day");
    EXPECT_EQ(format_interval(-1), "-1 secs");
    EXPECT_FALSE(format_interval(std::numeric_limits<std::int64_t>::max()).empty());
    EXPECT_EQ(format_interval(std::numeric_limits<std::int64_t>::min()),
              "-9223372036854775808 secs");
}

}  // namespace
}  // namespace kivdb::test
