// TIME text to microseconds since midnight and back, with PostgreSQL's refusals.
#include "core/time_of_day.h"

#include <gtest/gtest.h>

#include "core/sqlstate.h"
#include "core/value.h"

namespace kivdb::test {
namespace {

// Checks the conversion of TIME text to a count of microseconds since midnight, the way back, and
// the wrapping of values outside one day. Accepted and refused inputs are kept in tables, with
// refusals judged by the SQLSTATE that their message maps to. The last test follows the type
// through the general value functions: name lookup, parsing, printing and comparing.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3'600 * kSecond;

TEST(TimeOfDay, ReadsPostgresInputForms) {
    const struct {
        const char* text;
        // The 2'706 seconds used below are 45 minutes and 6 seconds. A seventh decimal is rounded
        // half to even, so .1234565 gives 123'456 and .1234575 gives 123'458. Two fields with a
        // fraction are minutes and seconds, hence 45:06.5, while a date or zone in the text leaves
        // the time unchanged.
        std::int64_t micros;
    } cases[] = {
        {"13:45", 13 * kHour + 45 * 60 * kSecond},
        {"13:45:06.123456", 13 * kHour + 2'706 * kSecond + 123'456},
        {" 13:45:06.1234565 ", 13 * kHour + 2'706 * kSecond + 123'456},  // half to even
        {"13:45:06.1234575", 13 * kHour + 2'706 * kSecond + 123'458},
        {"1:45 pm", 13 * kHour + 45 * 60 * kSecond},
        {"1:45PM", 13 * kHour + 45 * 60 * kSecond},
        {"12:30 am", 30 * 60 * kSecond},
        {"12:30 pm", 12 * kHour + 30 * 60 * kSecond},
        {"24:00:00", 24 * kHour},
        {"23:59:60", 24 * kHour},
        {"1:2:3", kHour + 2 * 60 * kSecond + 3 * kSecond},
        {"1345", 13 * kHour + 45 * 60 * kSecond},
        {"134506.5", 13 * kHour + 2'706 * kSecond + 500'000},
        {"T13:45", 13 * kHour + 45 * 60 * kSecond},
        {"allballs", 0},
        {"2024-01-01 13:45", 13 * kHour + 45 * 60 * kSecond},
        {"13:45+02", 13 * kHour + 45 * 60 * kSecond},
        {"13:45:06 UTC", 13 * kHour + 2'706 * kSecond},
        {"13:45:06.", 13 * kHour + 2'706 * kSecond},
        {"45:06.5", 45 * 60 * kSecond + 6'500'000},
    };
    for (const auto& c : cases) {
        const Result<std::int64_t> read = parse_time_of_day(c.text);
        // Stops at a failed read, since the next line takes the value out of the result.
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.micros) << c.text;
    }
}

TEST(TimeOfDay, RefusesWithPostgresCodes) {
    const struct {
        const char* text;
        // 22008 marks a field out of range, such as minute 60 or 13:00 with pm; 22007 marks text
        // that does not have the form of a time.
        const char* sqlstate;
    } cases[] = {
        {"25:00", "22008"},    {"13:60", "22008"},    {"24:00:01", "22008"},
        {"13:45:61", "22008"}, {"13:00 pm", "22008"}, {"13:45:06.5 am", "22008"},
        {"abc", "22007"},      {"", "22007"},         {"13", "22007"},
        {"123", "22007"},      {"1345678", "22007"},  {"-1:00", "22007"},
        {"13.45", "22007"},    {"13:45 xyz", "22007"}, {"13:45:06.5x", "22007"},
    };
    for (const auto& c : cases) {
        const Result<std::int64_t> read = parse_time_of_day(c.text);
        ASSERT_FALSE(read) << c.text;
        // The message has to repeat the input in quotes, exactly as given.
        EXPECT_NE(read.error().find("\"" + std::string(c.text) + "\""), std::string::npos)
            << read.error();
        // The code is derived from the message text, so rewording the error can change the
        // SQLSTATE a client sees.
        EXPECT_EQ(sqlstate_for_message(read.error()), c.sqlstate) << c.text << ": " << read.error();
    }
}

TEST(TimeOfDay, WritesAndWraps) {
    EXPECT_EQ(format_time_of_day(0), "00:00:00");
    // Trailing zeros of the fraction are dropped, so 120'000 microseconds print as .12.
    EXPECT_EQ(format_time_of_day(13 * kHour + 2'706 * kSecond + 120'000), "13:45:06.12");
    EXPECT_EQ(format_time_of_day(24 * kHour), "24:00:00");
    EXPECT_EQ(wrap_time_of_day(25 * kHour), kHour);
    // A negative value wraps backwards: one second before midnight becomes 23:59:59.
    EXPECT_EQ(wrap_time_of_day(-kSecond), 24 * kHour - kSecond);
    // Wrapping turns a full day into 0, although the formatter above prints it as 24:00:00.
    EXPECT_EQ(wrap_time_of_day(24 * kHour), 0);
    EXPECT_EQ(time_text_micros("13:45:06.5"), 13 * kHour + 2'706 * kSecond + 500'000);
    // This reader is stricter than parse_time_of_day: it wants the seconds and takes no date.
    EXPECT_FALSE(time_text_micros("13:45"));
    EXPECT_FALSE(time_text_micros("2024-01-01 13:45:06"));
}

TEST(TimeOfDay, IsAValueTypeOfItsOwn) {
    EXPECT_EQ(parse_type_name("TIME"), ValueType::Time);
    // The precision is allowed in the name but does not change the type, even when it stands
    // before WITH TIME ZONE.
    EXPECT_EQ(parse_type_name("time(3)"), ValueType::Time);
    EXPECT_EQ(parse_type_name("TIME WITHOUT TIME ZONE"), ValueType::Time);
    EXPECT_EQ(parse_type_name("TIME(2) WITH TIME ZONE"), ValueType::TimeTz);
    EXPECT_EQ(parse_type_name("TIMETZ"), ValueType::TimeTz);
    // The number PostgreSQL uses for the time type, which clients rely on to decode a column.
    EXPECT_EQ(type_oid(ValueType::Time), 1083);
    EXPECT_EQ(value_type_from_code(20), ValueType::Time);
    // The literal comes with its SQL quotes, and the time is held as microseconds in the integer
    // field.
    const Value v = parse_value("'1:45:06.5 pm'", ValueType::Time);
    EXPECT_EQ(v.int_val, 13 * kHour + 2'706 * kSecond + 500'000);
    EXPECT_EQ(value_to_text(v), "13:45:06.5");
    EXPECT_LT(compare_values(parse_value("'09:00'", ValueType::Time),
                             parse_value("'10:00'", ValueType::Time), ValueType::Time),
              0);
}

}  // namespace
}  // namespace kivdb::test
