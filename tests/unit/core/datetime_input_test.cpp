// Date and timestamp texts read field by field as PostgreSQL reads them, with its refusals.
#include "core/datetime_input.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

// Numbers are joined without padding, so 2024-02-29 shows as "2024-2-29". The part after the point
// is a plain count of microseconds, not a decimal fraction: half a second shows as ".500000",
// while ".2" means 2 microseconds.
std::string fields_text(const DateTimeFields& read) {
    const TimestampParts& f = read.parts;
    std::string out = std::to_string(f.year) + "-" + std::to_string(f.month) + "-" +
                      std::to_string(f.day) + " " + std::to_string(f.hour) + ":" +
                      std::to_string(f.minute) + ":" + std::to_string(f.second) + "." +
                      std::to_string(f.micro);
    // Tests that an offset is present, not that it is non-zero, so a text with zone +00 shows "@0"
    // and stays distinct from a text with no zone at all.
    if (f.offset) out += " @" + std::to_string(*f.offset);
    return out;
}

// Each form read to the fields PostgreSQL reads it to (DateStyle ISO, MDY); the time is left
// as written, 24:00 and 60th seconds included, for the caller to carry.
TEST(DateTimeInput, ReadsPostgresForms) {
    // Offsets are seconds east of UTC: +05:30 is 5 * 3600 + 30 * 60 = 19800. A zone name followed
    // by an offset counts the other way, as in POSIX, so "utc+3" gives -10800. Two-digit years
    // turn at 70: 69 is 2069 and 70 is 1970. In "2024.060" the digits after the point are the day
    // of the year, 31 + 29 = 60, hence February 29.
    const struct {
        const char* text;
        const char* fields;
    } cases[] = {
        {"2024-02-29 +00", "2024-2-29 0:0:0.0 @0"},
        {"2024-02-29 12:34:56.5+05:30", "2024-2-29 12:34:56.500000 @19800"},
        {"Feb 29 2024", "2024-2-29 0:0:0.0"},
        {"February 29, 2024", "2024-2-29 0:0:0.0"},
        {"29-Feb-2024", "2024-2-29 0:0:0.0"},
        {"2024/02/29", "2024-2-29 0:0:0.0"},
        {"20240229", "2024-2-29 0:0:0.0"},
        {"1/2/2024", "2024-1-2 0:0:0.0"},
        {"1/2/69", "2069-1-2 0:0:0.0"},
        {"1/2/70", "1970-1-2 0:0:0.0"},
        {"Thu Feb 29 12:34:56 2024", "2024-2-29 12:34:56.0"},
        {"2024-01-15 24:00:00", "2024-1-15 24:0:0.0"},
        {"2024-01-15 10:30:60", "2024-1-15 10:30:60.0"},
        {"2024-01-15T10:30:00Z", "2024-1-15 10:30:0.0 @0"},
        {"2024-01-15 10:30 pm EST", "2024-1-15 22:30:0.0 @-18000"},
        {"2024-01-15 10:30:00.0000005", "2024-1-15 10:30:0.0"},  // rint: half to even
        {"2024-01-15 10:30:00.0000015", "2024-1-15 10:30:0.2"},
        {"2024-01-15 10:00 utc+3", "2024-1-15 10:0:0.0 @-10800"},
        {"J2451545", "2000-1-1 0:0:0.0"},
        {"y2001m02d04", "2001-2-4 0:0:0.0"},
        {"2024.060", "2024-2-29 0:0:0.0"},
        {"2024-01-15 256199", "2024-1-15 25:61:99.0"},
        {"Sept 03 2024 103000-05", "2024-9-3 10:30:0.0 @-18000"},
    };
    for (const auto& c : cases) {
        // Each text is read as TimestampTz, so that dates, times and zones may all appear in one
        // table.
        const Result<DateTimeFields> read = read_datetime(c.text, DateTimeInput::TimestampTz);
        // Has to be an ASSERT: it leaves the test before the next line dereferences a result that
        // holds no fields.
        ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
        EXPECT_EQ(fields_text(*read), c.fields) << c.text;
    }
}

// Every other text is refused with PostgreSQL's message for the type asked for.
TEST(DateTimeInput, RefusesAsPostgres) {
    // The input type matters twice: it names the type in the syntax message, and it decides what
    // is allowed, as with a zone name after a bare time. Minute 61 is refused when written with a
    // colon, though the run-together "256199" in the test above is split into 25:61:99 and left to
    // the caller.
    const struct {
        const char* text;
        DateTimeInput input;
        const char* error;
    } cases[] = {
        {"2024-02-29 garbage", DateTimeInput::Date, "invalid input syntax for type date"},
        {"10:00 2024-01-01", DateTimeInput::Timestamp, "invalid input syntax for type timestamp"},
        {"Feb 30 2024", DateTimeInput::Date, "date/time field value out of range"},
        {"13/01/2024", DateTimeInput::Date, "date/time field value out of range"},
        {"2024-01-15 10:61", DateTimeInput::Timestamp, "date/time field value out of range"},
        {"0000-01-01", DateTimeInput::Date, "date/time field value out of range"},
        {"2024-01-15 10:00+16", DateTimeInput::TimestampTz, "time zone displacement out of range"},
        {"2024-01-15 Mars/Olympus", DateTimeInput::TimestampTz,
         "time zone \"mars/olympus\" not recognized"},
        {"2024-01-15 10:00 EST EST", DateTimeInput::Timestamp,
         "invalid input syntax for type timestamp"},
        {"2024-01-15 10:00 dst", DateTimeInput::Timestamp,
         "invalid input syntax for type timestamp"},
        // Before the year, run-together digits with a zone read as a date, the day read again.
        {"Sept 03 256061-05:30", DateTimeInput::Timestamp,
         "invalid input syntax for type timestamp"},
        {"10:00 Europe/Paris", DateTimeInput::Time, "invalid input syntax for type time"},
        {"2024-01-15 10:00 \xc3\xa9", DateTimeInput::Timestamp,
         "invalid input syntax for type timestamp"},
        {"", DateTimeInput::Date, "invalid input syntax for type date"},
        {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", DateTimeInput::Date,
         "invalid input syntax for type date"},
    };
    for (const auto& c : cases) {
        const Result<DateTimeFields> read = read_datetime(c.text, c.input);
        // The streamed operand is evaluated only when the assertion fails, which is when the
        // result does hold fields to print.
        ASSERT_FALSE(read.ok()) << c.text << " read as " << fields_text(*read);
        // Position 0 makes this a prefix match: the message must begin with the expected words but
        // may go on, for instance to quote the text.
        EXPECT_EQ(read.error().find(c.error), 0U) << c.text << ": " << read.error();
    }
}

}  // namespace
}  // namespace kivdb::test
