// TIME WITH TIME ZONE read, written and ordered as PostgreSQL's timetz is.
#include "core/zoned_time.h"

#include <gtest/gtest.h>

#include "core/value.h"

namespace kivdb::test {
namespace {

TEST(ZonedTime, ReadsAndWritesPostgresForms) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"10:00+02", "10:00:00+02"},
        {"10:00:00.5-03:30", "10:00:00.5-03:30"},
        {"10:00+0530", "10:00:00+05:30"},
        {"1:45 pm UTC", "13:45:00+00"},
        {"10:00 PST", "10:00:00-08"},
        {"10:00:00Z", "10:00:00+00"},
        {"24:00:00+02", "24:00:00+02"},
        {"23:59:59.999999+14", "23:59:59.999999+14"},
        {"10:00:00+05:30:15", "10:00:00+05:30:15"},
    };
    for (const auto& c : cases) {
        const Result<std::string> written = zoned_time_text(c.text);
        ASSERT_TRUE(written.ok()) << c.text << ": " << written.error();
        EXPECT_EQ(*written, c.written) << c.text;
        const std::optional<ZonedTime> back = written_zoned_time(*written);
        ASSERT_TRUE(back) << *written;
        EXPECT_EQ(format_zoned_time(*back), *written);
    }
}

TEST(ZonedTime, RefusesAsPostgresDoes) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"noon", "invalid input syntax for type time with time zone: \"noon\""},
        {"25:00+02", "date/time field value out of range: \"25:00+02\""},
        {"10:00+16", "time zone displacement out of range: \"10:00+16\""},
    };
    for (const auto& c : cases) {
        const Result<std::string> written = zoned_time_text(c.text);
        ASSERT_FALSE(written.ok()) << c.text;
        EXPECT_EQ(written.error(), c.message);
    }
}

// timetz_cmp: the UTC instant first, then the zone, so that equal means same time and offset.
TEST(ZonedTime, OrdersByInstantThenZone) {
    const auto cmp = [](std::string_view a, std::string_view b) {
        return compare_values(parse_value("'" + std::string(a) + "'", ValueType::TimeTz),
                              parse_value("'" + std::string(b) + "'", ValueType::TimeTz),
                              ValueType::TimeTz);
    };
    EXPECT_EQ(cmp("10:00+02", "10:00:00+02"), 0);
    EXPECT_LT(cmp("10:00+02", "09:00+00"), 0);
    // The same instant: the zone further east sorts first.
    EXPECT_LT(cmp("10:00+02", "08:00+00"), 0);
    EXPECT_GT(cmp("08:00+00", "10:00+02"), 0);
    // No wrapping around midnight: 00:00+14 is 14 hours before 00:00 UTC.
    EXPECT_LT(cmp("00:00+14", "00:00+00"), 0);
    EXPECT_GT(cmp("23:00-12", "10:00+00"), 0);
}

}  // namespace
}  // namespace kivdb::test
