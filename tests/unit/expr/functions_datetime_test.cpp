// Date and time functions: fields, truncation, formatting, ages and checked constructors.
#include "function_cases.h"

namespace kivdb::test {
namespace {

// Exercises date and time functions on calls without a row. Clock functions change from run to
// run, so their tests check shape and length, while the others compare exact texts. Failing input
// is checked through expect_errors, which looks for a fragment of the message instead of the full
// text.
TEST(DatetimeFunctions, ClockTexts) {
    // An instant with its microseconds (their trailing zeros dropped) and the UTC offset.
    for (const char* clock : {"NOW()", "CURRENT_TIMESTAMP", "CLOCK_TIMESTAMP()"}) {
        const std::string text = eval_alone(clock);
        // The shortest form has 19 characters for date and time plus 3 for the offset. A point and
        // six digits bring it to 29.
        EXPECT_GE(text.size(), 22U) << clock;
        EXPECT_LE(text.size(), 29U) << clock;
        EXPECT_TRUE(text.ends_with("+00")) << text;
    }
    EXPECT_EQ(eval_alone("CURRENT_DATE").size(), 10U);
    const std::string time = eval_alone("current_time");
    // The same sum without the date: 8 + 3 is 11, and a full fraction makes 18.
    EXPECT_TRUE(time.size() >= 11U && time.size() <= 18U && time.ends_with("+00")) << time;
    EXPECT_EQ(eval_alone("CURRENT_DATE"), eval_alone("NOW()").substr(0, 10));
}

TEST(DatetimeFunctions, Extract) {
    // Sunday is 0 for DOW and 7 for ISODOW. ISO weeks can belong to the neighbouring year: 1
    // January 2021 is a Friday in week 53 of 2020. Centuries begin in years ending in 01, so 2000
    // is still in the 20th. The epoch of a DATE is a whole number, while a timestamp or interval
    // carries six decimals. MILLISECONDS includes the seconds, and 26 hours in an interval do not
    // wrap into a day.
    expect_values({
        {"EXTRACT(YEAR FROM TIMESTAMP '2024-03-15 10:20:30')", "2024"},
        {"EXTRACT(YEAR FROM DATE '2024-03-15')", "2024"},
        {"EXTRACT(DOW FROM '2024-03-17')", "0"},
        {"EXTRACT(dow FROM '2024-03-16')", "6"},
        {"EXTRACT(ISODOW FROM '2024-03-17')", "7"},
        {"EXTRACT(DOY FROM '2024-03-01')", "61"},
        {"EXTRACT(DOY FROM '2023-03-01')", "60"},
        {"EXTRACT(DOY FROM '2024-12-31')", "366"},
        {"EXTRACT(WEEK FROM '2024-01-07')", "1"},
        {"EXTRACT(WEEK FROM '2021-01-01')", "53"},
        {"EXTRACT(ISOYEAR FROM '2021-01-01')", "2020"},
        {"EXTRACT(QUARTER FROM '2024-08-01')", "3"},
        {"EXTRACT(CENTURY FROM '2000-06-01')", "20"},
        {"EXTRACT(CENTURY FROM '2001-01-01')", "21"},
        {"EXTRACT(MILLENNIUM FROM '2001-01-01')", "3"},
        {"EXTRACT(DECADE FROM '2024-01-01')", "202"},
        {"EXTRACT(EPOCH FROM DATE '1970-01-02')", "86400"},
        {"EXTRACT(EPOCH FROM '1969-12-31 23:59:59')", "-1.000000"},
        {"EXTRACT(HOUR FROM '2024-01-15T10:30:00')", "10"},
        {"EXTRACT(SECOND FROM '2024-01-15 10:30:45.9')", "45.900000"},
        {"EXTRACT(MINUTE FROM '2024-01-15 10:30:45')", "30"},
        {"EXTRACT(MILLISECONDS FROM '2024-01-15 10:30:45')", "45000.000"},
        {"EXTRACT(YEAR FROM NULL)", "NULL"},
        {"EXTRACT(EPOCH FROM INTERVAL '1 day')", "86400.000000"},
        {"EXTRACT(HOUR FROM INTERVAL '26 hours')", "26"},
        {"DATE_PART('month', '2024-05-09')", "5"},
        {"DATE_PART('day', '2024-02-29 13:00')", "29"},
    });
    // Unreadable text and a well-formed date that does not exist give different messages: 29
    // February 2023 parses but is out of range.
    expect_errors({
        {"EXTRACT(FORTNIGHT FROM '2024-01-01')", "unit \"fortnight\" not recognized"},
        {"EXTRACT(YEAR FROM 'garbage')", "invalid input syntax for type timestamp: \"garbage\""},
        {"EXTRACT(DOW FROM '2024-13-01')", "date/time field value out of range"},
        {"EXTRACT(DAY FROM '2023-02-29')", "date/time field value out of range"},
        {"EXTRACT(HOUR FROM '2024-01-01 25:00:00')", "date/time field value out of range"},
        {"EXTRACT(YEAR '2024-01-01')", "EXTRACT"},
    });
}

TEST(DatetimeFunctions, DateTrunc) {
    // Weeks start on Monday, so Sunday 17 March goes back six days to the 11th, and 1 January 2021
    // goes back into December 2020. A century truncates to 2001, a decade to 2020.
    expect_values({
        {"DATE_TRUNC('month', '2024-03-17 12:34:56')", "2024-03-01 00:00:00"},
        {"DATE_TRUNC('week', '2024-03-17 12:00:00')", "2024-03-11 00:00:00"},
        {"DATE_TRUNC('week', '2024-01-02')", "2024-01-01 00:00:00"},
        {"DATE_TRUNC('week', '2021-01-01')", "2020-12-28 00:00:00"},
        {"DATE_TRUNC('week', '2024-03-02')", "2024-02-26 00:00:00"},
        {"DATE_TRUNC('quarter', '2024-11-20')", "2024-10-01 00:00:00"},
        {"DATE_TRUNC('year', '2024-11-20 10:00')", "2024-01-01 00:00:00"},
        {"DATE_TRUNC('hour', '2024-11-20 10:59:59')", "2024-11-20 10:00:00"},
        {"DATE_TRUNC('minute', '2024-11-20 10:59:59')", "2024-11-20 10:59:00"},
        {"DATE_TRUNC('DAY', TIMESTAMP '2024-11-20 10:59:59')", "2024-11-20 00:00:00"},
        {"DATE_TRUNC('decade', '2024-11-20')", "2020-01-01 00:00:00"},
        {"DATE_TRUNC('century', '2024-11-20')", "2001-01-01 00:00:00"},
        {"DATE_TRUNC('month', NULL)", "NULL"},
    });
    expect_errors({{"DATE_TRUNC('fortnight', '2024-01-01')", "not recognized"},
                   {"DATE_TRUNC('day', '2024-02-30')", "out of range"}});
}

TEST(DatetimeFunctions, ToChar) {
    // Month and day names are padded to nine characters unless FM is given. Number patterns
    // reserve a place for the sign, hence the leading space in positive results, and a number too
    // wide for its pattern prints as # marks. With FM, a 9 drops trailing zeros while a 0 keeps
    // them. In the last row, sign, digit, point and 2000 decimals add up to 2003.
    expect_values({
        {"TO_CHAR('2024-03-05 14:07:09', 'DD/MM/YYYY HH12:MI:SS PM')", "05/03/2024 02:07:09 PM"},
        {"TO_CHAR('2024-03-05 14:07:09', 'Dy, Mon DD')", "Tue, Mar 05"},
        {"TO_CHAR('2024-03-05', 'MONTH')", "MARCH    "},
        {"TO_CHAR('2024-03-05', 'FMMonth FMDD')", "March 5"},
        {"TO_CHAR('2024-03-05', 'Day')", "Tuesday  "},
        {"TO_CHAR('2024-03-05', 'YYYY-MM-DD \"Q\"Q')", "2024-03-05 Q1"},
        {"TO_CHAR('2024-03-05')", "2024-03-05 00:00:00"},
        {"TO_CHAR('2024-03-05 00:30', 'HH12 am')", "12 am"},
        {"TO_CHAR(1234.567, '9999.99')", " 1234.57"},
        {"TO_CHAR(1234.567, 'FM9999.99')", "1234.57"},
        {"TO_CHAR(-5, '999')", "  -5"},
        {"TO_CHAR(5, '000')", " 005"},
        {"TO_CHAR(1234567, '9,999,999')", " 1,234,567"},
        {"TO_CHAR(123, '9,999')", "   123"},
        {"TO_CHAR(12345, '999')", " ###"},
        {"TO_CHAR(2.5, '9')", " 3"},
        {"TO_CHAR(0.5, 'FM0.00')", "0.50"},
        {"TO_CHAR(1.5, 'FM9.99')", "1.5"},
        {"TO_CHAR(-1.5, 'S9.9')", "-1.5"},
        {"TO_CHAR(NULL, 'YYYY')", "NULL"},
        {"LENGTH(TO_CHAR(1, '9.' || REPEAT('9', 2000)))", "2003"},
    });
    expect_errors({{"TO_CHAR('2024-13-01', 'YYYY')", "out of range"}});
}

TEST(DatetimeFunctions, ParsingAndEpochs) {
    // Negative seconds count back from 1970, and a fraction of a second is kept. The value
    // 951782400 falls on 29 February 2000, a leap day because 2000 is divisible by 400.
    expect_values({
        {"TO_DATE('2024-03-05 10:00')", "2024-03-05"},
        {"TO_DATE('05/03/2024', 'DD/MM/YYYY')", "2024-03-05"},
        {"TO_DATE('5 Mar 2024', 'DD Mon YYYY')", "2024-03-05"},
        {"TO_TIMESTAMP(0)", "1970-01-01 00:00:00+00"},
        {"TO_TIMESTAMP(86400.9)", "1970-01-02 00:00:00.9+00"},
        {"TO_TIMESTAMP(-1)", "1969-12-31 23:59:59+00"},
        {"TO_TIMESTAMP(951782400)", "2000-02-29 00:00:00+00"},
        {"TO_TIMESTAMP('2024-03-05')", "2024-03-05 00:00:00+00"},
        {"TO_TIMESTAMP('2024-03-05 10:11:12', 'YYYY-MM-DD HH24:MI:SS')", "2024-03-05 10:11:12+00"},
    });
    // Seconds near the 64-bit limits must be refused before they are scaled or split into fields,
    // where they could overflow.
    expect_errors({{"TO_TIMESTAMP(9e18)", "timestamp out of range"},
                   {"TO_TIMESTAMP('nan')", "NaN"},
                   {"TO_TIMESTAMP(-9223372036854775808)", "timestamp out of range"},
                   {"TO_DATE('31/02/2024', 'DD/MM/YYYY')", "date/time field value out of range"}});
}

// Ages borrow the real length of the earlier date's month.
TEST(DatetimeFunctions, AgeAcrossMonthEnds) {
    // From 20 January 2020 to 15 March 2024 the days come to -5, so 31 are borrowed from January:
    // 26 days, and two months become one. February lends 29 days in 2024 and 28 in 2023, hence 24
    // and 23. Swapping the arguments negates every field.
    expect_values({
        {"AGE('2024-03-15', '2020-01-20')", "4 years 1 mon 26 days"},
        {"AGE('2024-03-15', '2024-02-20')", "24 days"},
        {"AGE('2023-03-15', '2023-02-20')", "23 days"},
        {"AGE('2024-03-01', '2024-01-31')", "1 mon 1 day"},
        {"AGE('2024-01-01', '2024-01-01')", "00:00:00"},
        {"AGE('2024-01-01 10:00', '2023-12-31 12:30')", "21:30:00"},
        {"AGE('2020-01-20', '2024-03-15')", "-4 years -1 mons -26 days"},
        {"AGE('2025-02-28', '2024-02-29')", "11 mons 28 days"},
    });
}

TEST(DatetimeFunctions, ConstructorsCheckTheirFields) {
    // Omitted fields take their lowest value: day 1, minute 0, second 0. JUSTIFY_INTERVAL counts
    // 30 days to a month, so 400 days are 13 months and 10 days, written as 1 year 1 mon 10 days.
    expect_values({
        {"MAKE_DATE(2024, 2)", "2024-02-01"},
        {"MAKE_DATE(2024, 2, 29)", "2024-02-29"},
        {"MAKE_TIME(7)", "07:00:00"},
        {"MAKE_TIMESTAMP(2024, 1, 2, 3, 4, 5)", "2024-01-02 03:04:05"},
        {"MAKE_DATE(NULL, 1, 1)", "NULL"},
        {"JUSTIFY_INTERVAL('45 days')", "1 mon 15 days"},
        {"JUSTIFY_INTERVAL('10 days')", "10 days"},
        {"JUSTIFY_INTERVAL(INTERVAL '2 hours')", "02:00:00"},
        {"JUSTIFY_INTERVAL('400 days 3 hours')", "1 year 1 mon 10 days 03:00:00"},
    });
    // The fields are checked, not carried over: minute 60 is an error, not the next hour. The
    // oversized year fails as an integer before any date is formed.
    expect_errors({
        {"MAKE_DATE(2024, 13, 45)", "date field value out of range: 2024-13-45"},
        {"MAKE_DATE(2023, 2, 29)", "date field value out of range"},
        {"MAKE_TIME(25, 0, 0)", "time field value out of range"},
        {"MAKE_TIMESTAMP(2024, 1, 1, 0, 60, 0)", "time field value out of range"},
        {"MAKE_DATE(99999999999, 1, 1)", "integer out of range"},
    });
}

}  // namespace
}  // namespace kivdb::test
