// The DATE / TIMESTAMP payload codec (2000 epoch, proleptic Gregorian both ways).
#include "core/date_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kivdb::test {
namespace {

// Checks the stored form of dates, as days from 1 January 2000, and of timestamps, as microseconds
// from that day's midnight. The parsers return a plain number for unreadable text too, so the
// tables pin which fallback each kind of bad input gets. Formatting is tested as the inverse of
// parsing, and values with a zone are turned into UTC before they are stored.
TEST(DateCodec, ParseDate) {
    // With all three pieces present, an unreadable year counts as 2000 and an unreadable or zero
    // month or day as 1; a missing piece gives day 0. Month 13 becomes December, but 31 February
    // runs on to 2 March: 8766 for 1 January 2024, plus 60 and 1, is 8827.
    const struct {
        const char* text;
        std::int64_t days;
    } cases[] = {
        {"2000-01-01", 0},
        {"2000-03-01", 60},
        {"2001-01-01", 366},
        {"1999-12-31", -1},
        {"1970-01-01", -10957},
        {"1900-03-01", -36465},
        {"'2024-01-15'", 8780},
        {" \"2024-01-15\" ", 8780},
        {"2024-1-15", 8780},
        {"2024-01-15 10:30", 8780},
        {"2024-01-15T10:30", 8780},
        {"2024-02-31", 8827},
        {"2024-03-02", 8827},
        {"2024-00-01", 8766},
        {"2024-13-01", 9101},
        {"2024-12-00", 9101},
        {"x-02-01", 31},
        {"2024-x-01", 8766},
        {"2024-01-x", 8766},
        {"2024-01", 0},
        {"", 0},
        {"--", 0},
        {"99999999999-01-01", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_date(c.text), c.days) << c.text;
}

TEST(DateCodec, RoundTripsAcrossTheEpochAndCenturies) {
    for (const char* text : {"2000-01-01", "1999-12-31", "1900-02-28", "1600-02-29", "0001-01-01",
                             "2024-02-29", "2100-03-01", "9999-12-31"}) {
        EXPECT_EQ(format_date(parse_date(text)), text);
    }
    // -730'119 is 0001-01-01, and the upper end lies beyond year 9999, so longer years must
    // survive as well.
    for (std::int64_t days = -730'119; days <= 3'000'000; days += 997) {
        EXPECT_EQ(parse_date(format_date(days)), days) << days;
    }
}

TEST(DateCodec, Timestamps) {
    // A seventh fraction digit rounds to the nearest microsecond, ties to even: .1234565 goes down
    // and .1234575 up. Hour 25 carries into the next day, an hour without minutes is dropped, and
    // a plain timestamp ignores the offset.
    const struct {
        const char* text;
        const char* rendered;
    } cases[] = {
        {"2024-01-15 10:30", "2024-01-15 10:30:00"},
        {"2024-01-15 10:30:05", "2024-01-15 10:30:05"},
        {"2024-01-15 10:30:05.999 +02", "2024-01-15 10:30:05.999"},
        {"2024-01-15 10:30:05.123456", "2024-01-15 10:30:05.123456"},
        {"2024-01-15 10:30:05.1234565", "2024-01-15 10:30:05.123456"},
        {"2024-01-15 10:30:05.1234575", "2024-01-15 10:30:05.123458"},
        {"2024-01-15 10:30:05.000001", "2024-01-15 10:30:05.000001"},
        {"1999-12-31 23:59:59.999999", "1999-12-31 23:59:59.999999"},
        {"1960-06-01 12:00:00.5", "1960-06-01 12:00:00.5"},
        {"2024-01-15T23:59:59", "2024-01-15 23:59:59"},
        {"2024-01-15", "2024-01-15 00:00:00"},
        {"2024-01-15 10", "2024-01-15 00:00:00"},
        {"2024-01-15 x:30", "2024-01-15 00:30:00"},
        {"2024-01-15 25:00", "2024-01-16 01:00:00"},
        {"1999-12-31 23:59:59", "1999-12-31 23:59:59"},
        {"1960-06-01 12:00:00", "1960-06-01 12:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamp(parse_timestamp(c.text)), c.rendered);
    EXPECT_EQ(parse_timestamp("2000-01-01 00:00:01.5"), 1'500'000);
    // Absurd time pieces saturate instead of overflowing.
    EXPECT_EQ(parse_timestamp("2024-01-01 9223372036854775807:0"),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_LT(parse_timestamp("2024-01-01 -9223372036854775807:-9999"),
              std::numeric_limits<std::int64_t>::min() / 2);
    // Neither do the extremes of the payload range when they are printed.
    EXPECT_TRUE(format_timestamp(std::numeric_limits<std::int64_t>::min()).ends_with(" 19:59:05.224192"));
    // Times are split rounding down, so the payload's two extremes show 04:00:54.775807 and
    // 19:59:05.224192, which add up to one microsecond less than a day.
    EXPECT_TRUE(format_timestamp(std::numeric_limits<std::int64_t>::max()).ends_with(" 04:00:54.775807"));
}

TEST(DateCodec, InstantsAndOffsets) {
    // The offset is subtracted to reach UTC, so 12:00-05:30 becomes 17:30; text without a zone is
    // taken as UTC here.
    const struct {
        const char* text;
        const char* utc;
    } cases[] = {
        {"2024-05-01 13:45:06.123456+02", "2024-05-01 11:45:06.123456+00"},
        {"2024-05-01 12:00-05:30", "2024-05-01 17:30:00+00"},
        {"2024-05-01T12:00:00Z", "2024-05-01 12:00:00+00"},
        {"2024-05-01 12:00 UTC", "2024-05-01 12:00:00+00"},
        {"2024-05-01 12:00+0530", "2024-05-01 06:30:00+00"},
        {"2024-05-01 12:00", "2024-05-01 12:00:00+00"},
        {"2024-01-01 00:30+01", "2023-12-31 23:30:00+00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_timestamptz(parse_timestamptz(c.text)), c.utc) << c.text;
    EXPECT_EQ(format_utc_offset(0), "+00");
    // The argument is in seconds: 19'800 is 5 hours and 30 minutes. Zero minutes are left out
    // unless seconds follow.
    EXPECT_EQ(format_utc_offset(-19'800), "-05:30");
    EXPECT_EQ(format_utc_offset(3'600 + 15), "+01:00:15");
    // Files written when timestamps held whole seconds read back at the same instant.
    EXPECT_EQ(format_timestamp(micros_from_whole_seconds(parse_timestamp("2024-05-01 13:45:06") / 1'000'000)),
              "2024-05-01 13:45:06");
}

}  // namespace
}  // namespace kivdb::test
