// Dates, timestamps and timestamptz values written in each DateStyle as PostgreSQL 15 writes
// them, and result cells rewritten from ISO style.
#include "core/date_style_output.h"

#include <gtest/gtest.h>

#include <string>

#include "core/date_codec.h"

namespace kivdb::test {
namespace {

constexpr DateStyle kIso{DateOutput::ISO, DateOrder::MDY};
constexpr DateStyle kSqlDmy{DateOutput::SQL, DateOrder::DMY};
constexpr DateStyle kSqlMdy{DateOutput::SQL, DateOrder::MDY};
constexpr DateStyle kSqlYmd{DateOutput::SQL, DateOrder::YMD};
constexpr DateStyle kGerman{DateOutput::German, DateOrder::MDY};
constexpr DateStyle kPostgresMdy{DateOutput::Postgres, DateOrder::MDY};
constexpr DateStyle kPostgresDmy{DateOutput::Postgres, DateOrder::DMY};

TEST(DateStyleOutput, WritesDatesAndTimestampsAsPostgres) {
    const struct {
        const char* iso;
        DateStyle style;
        const char* date;
        const char* timestamp;
    } cases[] = {
        {"2024-03-04 10:00:00", kSqlDmy, "04/03/2024", "04/03/2024 10:00:00"},
        {"2024-03-04 10:00:00.5", kSqlMdy, "03/04/2024", "03/04/2024 10:00:00.5"},
        {"2024-03-04 00:00:00", kSqlYmd, "03/04/2024", "03/04/2024 00:00:00"},
        // German is day first whatever the order.
        {"2024-03-04 10:00:00", kGerman, "04.03.2024", "04.03.2024 10:00:00"},
        {"2024-03-04 10:00:00.123456", kPostgresMdy, "03-04-2024",
         "Mon Mar 04 10:00:00.123456 2024"},
        {"1999-12-31 23:59:59", kPostgresDmy, "31-12-1999", "Fri 31 Dec 23:59:59 1999"},
        {"2000-02-29 12:00:00", kPostgresMdy, "02-29-2000", "Tue Feb 29 12:00:00 2000"},
        {"12000-01-09 10:00:00", kSqlDmy, "09/01/12000", "09/01/12000 10:00:00"},
        {"0001-01-01 00:00:00", kGerman, "01.01.0001", "01.01.0001 00:00:00"},
        // Year 0 is 1 BC; the era ends the text.
        {"0000-12-31 10:00:00", kSqlDmy, "31/12/0001 BC", "31/12/0001 10:00:00 BC"},
        {"0000-03-01 10:00:00", kPostgresMdy, "03-01-0001 BC", "Wed Mar 01 10:00:00 0001 BC"},
        {"2024-03-04 10:00:00.5", kIso, "2024-03-04", "2024-03-04 10:00:00.5"},
    };
    for (const auto& c : cases) {
        const std::int64_t micros = parse_timestamp(c.iso);
        EXPECT_EQ(styled_date(parse_date(c.iso), c.style), c.date) << c.iso;
        EXPECT_EQ(styled_timestamp(micros, c.style), c.timestamp) << c.iso;
    }
    // 3 BC, which parse_date does not read.
    EXPECT_EQ(styled_date(-731'000, kSqlDmy), "04/08/0003 BC");
}

// The zone's abbreviation at the instant; a numeric setting's "+02"; a POSIX offset setting
// ("+05:30") has none, and PostgreSQL still writes the space before it.
TEST(DateStyleOutput, WritesTimestamptzWithTheZonesAbbreviation) {
    const std::int64_t winter = parse_timestamp("2024-03-04 10:00:00");
    const std::int64_t summer = parse_timestamp("2024-07-04 10:00:00.25");
    const std::int64_t old = parse_timestamp("1850-06-01 12:00:00");
    const TimeZone berlin = *zone_setting("Europe/Berlin");
    EXPECT_EQ(styled_timestamptz(winter, kSqlDmy, berlin), "04/03/2024 11:00:00 CET");
    EXPECT_EQ(styled_timestamptz(summer, kGerman, berlin), "04.07.2024 12:00:00.25 CEST");
    EXPECT_EQ(styled_timestamptz(old, kPostgresDmy, berlin), "Sat 01 Jun 12:53:28 1850 LMT");
    EXPECT_EQ(styled_timestamptz(winter, kPostgresMdy, TimeZone{}), "Mon Mar 04 10:00:00 2024 UTC");
    EXPECT_EQ(styled_timestamptz(winter, kSqlMdy, *zone_setting("+02")), "03/04/2024 12:00:00 +02");
    EXPECT_EQ(styled_timestamptz(winter, kSqlMdy, *zone_setting("-5")), "03/04/2024 05:00:00 -05");
    EXPECT_EQ(styled_timestamptz(winter, kSqlMdy, *zone_setting("+05:30")), "03/04/2024 04:30:00 ");
    EXPECT_EQ(styled_timestamptz(winter, kIso, berlin), "2024-03-04 11:00:00+01");
}

// Cells are rewritten by type; other types, ISO style and texts no style writes stay.
TEST(DateStyleOutput, RewritesResultCellsByType) {
    EXPECT_EQ(styled_cell("2024-03-04", 1082, kGerman), "04.03.2024");
    EXPECT_EQ(styled_cell("2024-03-04 10:00:00", 1114, kSqlDmy), "04/03/2024 10:00:00");
    // The written offset places the instant; nothing bound: written in UTC.
    EXPECT_EQ(styled_cell("2024-03-04 12:00:00+02", 1184, kSqlDmy), "04/03/2024 10:00:00 UTC");
    EXPECT_EQ(styled_cell("2024-03-04", 1082, kIso), std::nullopt);
    EXPECT_EQ(styled_cell("10:00:00", 1083, kSqlDmy), std::nullopt);
    EXPECT_EQ(styled_cell("2024-03-04", 25, kSqlDmy), std::nullopt);
    EXPECT_EQ(styled_cell("-0044-03-15", 1082, kSqlDmy), std::nullopt);
}

}  // namespace
}  // namespace kivdb::test
