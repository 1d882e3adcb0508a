// Interval text to months, days and microseconds, and back to PostgreSQL's words.
#include "core/interval_input.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/fraction_digits.h"
#include "core/value.h"

namespace kivdb::test {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

// PostgreSQL's words and ISO 8601 durations, read to the fields PostgreSQL reads them to.
TEST(Interval, ReadsPostgresForms) {
    // The three fields are months, days and microseconds. A bare number is seconds, but before a
    // clock it is days, and its sign does not reach the clock: "-1 2:03:04" is -1 day and +7384
    // seconds. "1:30" is hours and minutes, while a fraction makes "1:30.5" minutes and seconds,
    // 90.5 seconds in all. A fraction of a unit spills into smaller fields: 1.5 months is 1 month
    // and 15 days, and "P1.5W" is 10 days and 43200 seconds.
    const struct {
        const char* text;
        IntervalParts parts;
    } cases[] = {
        {"90", {0, 0, 90 * kSecond}},
        {" -30 ", {0, 0, -30 * kSecond}},
        {"1.5", {0, 0, 1'500'000}},
        {"1:30", {0, 0, 5400 * kSecond}},
        {"1:30.5", {0, 0, 90'500'000}},
        {"1:30:15.000005", {0, 0, 5415 * kSecond + 5}},
        {"2 days", {0, 2, 0}},
        {"1 day 02:03:04.5", {0, 1, 7384 * kSecond + 500'000}},
        {"-1 days +02:00:00", {0, -1, 7200 * kSecond}},
        {"3 4:05:06", {0, 3, 14706 * kSecond}},
        {"-1 2:03:04", {0, -1, 7384 * kSecond}},
        {"3 Weeks", {0, 21, 0}},
        {"1 yr 1 mon", {13, 0, 0}},
        {"1-2", {14, 0, 0}},
        {"-1-2", {-14, 0, 0}},
        {"1h30m", {0, 0, 5400 * kSecond}},
        {"1 millennium 2 centuries 3 decades", {14'760, 0, 0}},
        {"1.5 years", {18, 0, 0}},
        {"0.1 year", {1, 0, 0}},
        {"1.5 months", {1, 15, 0}},
        {"1.5 days", {0, 1, 43200 * kSecond}},
        {"10 min 5 secs", {0, 0, 605 * kSecond}},
        {"250 ms 3 us", {0, 0, 250'003}},
        {"1 microseconds 1 milliseconds", {0, 0, 1'001}},
        {"@ 2 days 3 hours ago", {0, -2, -10800 * kSecond}},
        {"1:00 1.5 days", {0, 1, 3600 * kSecond}},  // a clock sets the time, as there
        {"P1Y2M3DT4H5M6S", {14, 3, 14706 * kSecond}},
        {"P1.5W", {0, 10, 43200 * kSecond}},
        {"PT1.5S", {0, 0, 1'500'000}},
        {"P0001-02-03T04:05:06", {14, 3, 14706 * kSecond}},
        {"P00010203T040506", {14, 3, 14706 * kSecond}},
        {"PT", {0, 0, 0}},
        {"9223372036854775807 us", {0, 0, std::numeric_limits<std::int64_t>::max()}},
    };
    for (const auto& c : cases) {
        const Result<IntervalParts> read = read_interval(c.text);
        // Stops the test before a failed result is dereferenced below.
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.parts) << c.text;
    }
}

// Every other text is refused with PostgreSQL's message: nothing reads as a changed value.
TEST(Interval, RefusesOtherTexts) {
    // Field errors quote the text, errors of the whole interval do not. 2147483648 months is one
    // past a 32-bit field. 178956971 years make 2147483652 months, too many only after multiplying
    // by 12. 3558400 months fit the field, but at 30 days each their span passes 64 bits of
    // microseconds. ISO forms are strict: a leading space or a small "p" is refused, although "
    // -30 " is read.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"xyz", "invalid input syntax for type interval: \"xyz\""},
        {"5 apples", "invalid input syntax for type interval: \"5 apples\""},
        {"", "invalid input syntax for type interval: \"\""},
        {"1 ago", "invalid input syntax for type interval: \"1 ago\""},
        {"1 2", "invalid input syntax for type interval: \"1 2\""},
        {"1 day 1 day", "invalid input syntax for type interval: \"1 day 1 day\""},
        {"1 wk", "invalid input syntax for type interval: \"1 wk\""},
        {"1e5", "invalid input syntax for type interval: \"1e5\""},
        {" P1D", "invalid input syntax for type interval: \" P1D\""},
        {"p1d", "invalid input syntax for type interval: \"p1d\""},
        {"P1Y2", "invalid input syntax for type interval: \"P1Y2\""},
        {"1-12", "interval field value out of range: \"1-12\""},
        {"1:99", "interval field value out of range: \"1:99\""},
        {"2147483648 months", "interval field value out of range: \"2147483648 months\""},
        {"-3000000000 days", "interval field value out of range: \"-3000000000 days\""},
        {"178956971 years", "interval out of range"},
        {"3558400 months", "interval out of range"},
        {"1 day 9223372036854775807 us", "interval out of range"},
    };
    for (const auto& c : cases) {
        // A text that is wrongly accepted gives no error and so becomes "", which matches none of
        // the expected messages.
        EXPECT_EQ(interval_input_error(c.text).value_or(""), c.error) << c.text;
    }
    // This reader has no way to report a refusal: a bad text gives the zero interval, so callers
    // who must tell the two apart need read_interval or interval_input_error.
    EXPECT_EQ(parse_interval("5 apples"), IntervalParts{});
}

TEST(Interval, Words) {
    // Hours do not roll over into days, so 25 hours stay "25:00:00". Only exactly 1 is singular,
    // hence "-1 years". A positive time after negative days carries a "+", as without it the sign
    // would be unclear.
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
    // The smallest 64-bit number has no positive counterpart, so the writer cannot simply negate
    // it; the test asks only that some text comes out.
    EXPECT_FALSE(format_interval({0, 0, std::numeric_limits<std::int64_t>::min()}).empty());
}

TEST(Interval, StoredSpanFoldsMonthsAndDays) {
    // A month counts as 30 days in the span, so one month and one day make 31 days.
    EXPECT_EQ(interval_span_micros({1, 1, 1}), 31 * 86'400 * kSecond + 1);
    // The way back fills days and time only: one month and 30 days have the same span, so months
    // cannot be told from it.
    EXPECT_EQ(interval_from_micros(86'400 * kSecond + 5), (IntervalParts{0, 1, 5}));
    // A span too large for 64 bits stops at the maximum instead of wrapping round to a negative
    // one.
    EXPECT_EQ(interval_span_micros({std::numeric_limits<std::int64_t>::max(), 0, 0}),
              std::numeric_limits<std::int64_t>::max());
}

// A stored interval keeps its three fields (every sign and the widest fields) and its span in
// int_val, so that intervals of one span compare equal.
TEST(Interval, StoredValueKeepsFieldsAndSpan) {
    // The last case is 25:01:01 with no days. It must not come back as 1 day and 01:01:01, though
    // both have the same span.
    const IntervalParts cases[] = {
        {1, 0, 0},         {0, 1, 0},                      {-1, 0, 0},
        {0, -1, 0},        {-1, 2, -500'000},              {1'000'000, -2'000'000, kSecond},
        {0, 0, 90'061 * kSecond},
    };
    for (const IntervalParts& parts : cases) {
        ASSERT_FALSE(interval_range_error(parts)) << format_interval(parts);
        // The value is made from the interval's own text, so writing, parsing and storing are all
        // checked in one round trip.
        const Value v = parse_value(format_interval(parts), ValueType::Interval);
        EXPECT_EQ(interval_of_stored(v.int_val, v.float_val), parts) << format_interval(parts);
        EXPECT_EQ(v.int_val, interval_span_micros(parts));
        EXPECT_EQ(value_to_text(v), format_interval(parts));
    }
    // Equal because both spans are 30 days, even though the stored fields differ.
    EXPECT_EQ(compare_values(parse_value("1 mon", ValueType::Interval),
                             parse_value("30 days", ValueType::Interval), ValueType::Interval),
              0);
    // With only a span to go by, the day fields are worked out from it: 90061 seconds split into 1
    // day and 3661 seconds, unlike the stored case above that keeps 0 days.
    EXPECT_EQ(interval_of_stored(90'061 * kSecond, interval_day_fields_of_span(90'061 * kSecond)),
              (IntervalParts{0, 1, 3'661 * kSecond}));
}

// Rounded half away from zero to the declared digits, as PostgreSQL rounds a stored value.
TEST(Interval, FractionDigitsRoundHalfAwayFromZero) {
    // With 2 digits the step is 10000 microseconds, so 1125000 is exactly half-way and goes up to
    // 1130000. The largest value would round past 64 bits and is returned unchanged.
    const struct {
        std::int64_t micros;
        int digits;
        std::int64_t rounded;
    } cases[] = {
        {123'450, 3, 123'000},  {123'500, 3, 124'000}, {-123'500, 3, -124'000},
        {-123'499, 3, -123'000}, {500'000, 0, 1'000'000}, {-500'000, 0, -1'000'000},
        {999'999, 6, 999'999},  {1'125'000, 2, 1'130'000},
        {std::numeric_limits<std::int64_t>::max(), 0, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to_fraction_digits(c.micros, c.digits), c.rounded) << c.micros;
    }
}

}  // namespace
}  // namespace kivdb::test
