// Zones: the settings' forms and names, the reading of skipped and repeated wall-clock times,
// the session binding, and the zone mark of log records.
#include "core/time_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "core/date_codec.h"

namespace kivdb::test {
namespace {

// Covers how a zone setting is read and named, how wall-clock times map to UTC, and how a
// session's zone reaches the timestamptz functions. That zone takes effect through a scope object
// and is gone when the scope ends. A session also tracks its zone across transactions, so a
// rollback can restore the earlier one. The remaining tests write the zone and date order into a
// log record's text and read them back.
TEST(TimeZone, SettingFormsAndNames) {
    const struct {
        const char* value;
        // A zone's name comes back in its proper case. A plain number counts hours east, but its
        // generated name uses the POSIX sign, which is positive to the west: -5 becomes <-05>+05.
        const char* name;
        std::int64_t offset_in_may;  // seconds east on 2024-05-01 12:00 UTC
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin", 7'200},
        {"europe/berlin", "Europe/Berlin", 7'200},
        {"UTC", "UTC", 0},
        {"-5", "<-05>+05", -18'000},
        {"+02", "<+02>-02", 7'200},
        {"5.5", "<+05:30>-05:30", 19'800},
        {"-05:30", "-05:30", 19'800},  // not a plain number: a POSIX offset, west negative
        {"Asia/Kolkata", "Asia/Kolkata", 19'800},
    };
    // A date in summer time, so Berlin is expected at 7'200 seconds rather than its winter 3'600.
    const std::int64_t may = parse_timestamp("2024-05-01 12:00");
    for (const auto& c : cases) {
        Result<TimeZone> zone = zone_setting(c.value);
        ASSERT_TRUE(zone.ok()) << c.value;
        EXPECT_EQ(zone->name(), c.name) << c.value;
        EXPECT_EQ(zone->offset_at(may), c.offset_in_may) << c.value;
    }
    // Covers an unknown zone, a bare abbreviation, a number out of range, one that is not finite,
    // and empty text.
    for (const char* refused : {"Mars/Olympus", "CEST", "16", "nan", ""}) {
        Result<TimeZone> zone = zone_setting(refused);
        ASSERT_FALSE(zone.ok()) << refused;
        EXPECT_EQ(zone.error(),
                  "invalid value for parameter \"TimeZone\": \"" + std::string(refused) + "\"");
    }
}

TEST(TimeZone, SkippedTimesTakeTheEarlierOffsetRepeatedTheLater) {
    const TimeZone berlin = *zone_by_name("Europe/Berlin");
    const TimeZone new_york = *zone_by_name("America/New_York");
    const struct {
        // Points at the two zones above, which must outlive the table.
        const TimeZone* zone;
        const char* local;
        const char* utc;
    } cases[] = {
        {&berlin, "2024-03-31 02:30", "2024-03-31 01:30:00"},  // skipped: +01
        {&berlin, "2024-10-27 02:30", "2024-10-27 01:30:00"},  // repeated: +01
        {&berlin, "2024-07-01 12:00:00.5", "2024-07-01 10:00:00.5"},
        {&new_york, "2024-03-10 02:30", "2024-03-10 07:30:00"},  // skipped: -05
        {&new_york, "2024-11-03 01:30", "2024-11-03 06:30:00"},  // repeated: -05
        {&berlin, "1900-01-01 00:00", "1899-12-31 23:00:00"},
    };
    for (const auto& c : cases) {
        // At 02:30 on 31 March Berlin's clocks skip from +01 to +02, and the time is read with the
        // old +01, giving 01:30 UTC. In October 02:30 occurs twice, and the second one, again +01,
        // is taken.
        EXPECT_EQ(format_timestamp(c.zone->utc_of_local(parse_timestamp(c.local))), c.utc)
            << c.zone->name() << " " << c.local;
    }
}

TEST(TimeZone, BoundSessionZoneShapesTimestamptzText) {
    SessionTimeZone session;
    session.set(*zone_setting("Europe/Amsterdam"), false);
    // Setting the session object alone changes nothing here: until a scope binds it, text is
    // written in UTC.
    EXPECT_EQ(format_timestamptz(parse_timestamptz("2024-05-01 12:00+00")),
              "2024-05-01 12:00:00+00");
    {
        const SessionZoneScope scope(&session);
        EXPECT_EQ(format_timestamptz(parse_timestamptz("2024-05-01 12:00+00")),
                  "2024-05-01 14:00:00+02");
        // Text without a zone is read in the bound zone, and an offset with seconds is printed in
        // full.
        EXPECT_EQ(format_timestamptz(parse_timestamptz("1900-01-01 00:00")),
                  "1900-01-01 00:00:00+00:19:32");
        // New York is at -04 in May, so noon there is 16:00 UTC and 18:00 in Amsterdam.
        EXPECT_EQ(format_timestamptz(parse_timestamptz("2024-05-01 12:00 America/New_York")),
                  "2024-05-01 18:00:00+02");
        // EST is a fixed -05 even in May, which makes the result one hour later than with the
        // city's name.
        EXPECT_EQ(format_timestamptz(parse_timestamptz("2024-05-01 12:00 EST")),
                  "2024-05-01 19:00:00+02");
    }
    // Leaving the block unbinds the session, and the default zone is in effect again.
    EXPECT_EQ(session_time_zone().name(), "UTC");
}

TEST(TimeZone, RollbackUndoesSetAndLocalEndsWithTheTransaction) {
    SessionTimeZone session;
    session.set(*zone_setting("Asia/Tokyo"), false);
    // Commits Tokyo, making it the zone that a later rollback returns to.
    session.end_transaction(true);
    session.set(*zone_setting("Europe/Berlin"), false);
    // The flag makes this setting local to the transaction, and it takes precedence over Berlin
    // while that lasts.
    session.set(*zone_setting("UTC"), true);
    EXPECT_EQ(session.effective().name(), "UTC");
    // The rollback drops both the local UTC and the uncommitted Berlin.
    session.end_transaction(false);
    EXPECT_EQ(session.effective().name(), "Asia/Tokyo");
}

TEST(TimeZone, LogRecordMarkRoundTrips) {
    const std::string sql = "INSERT INTO t VALUES ('2024-07-01 12:00')";
    // A record in UTC gets no mark, so its text stays exactly the statement.
    EXPECT_EQ(zoned_record_text(sql, TimeZone{}), sql);
    for (const char* value : {"Europe/Berlin", "-5", "5.5", "-05:30"}) {
        const TimeZone zone = *zone_setting(value);
        const std::string marked = zoned_record_text(sql, zone);
        const ZonedRecord read = read_zoned_record(marked);
        EXPECT_EQ(read.text, sql) << value;
        // Zones are compared by their offset at one instant, not by name.
        EXPECT_EQ(read.zone.offset_at(0), zone.offset_at(0)) << value;
    }
    // A record without a mark is read as UTC with its text unchanged, the counterpart of writing
    // none.
    EXPECT_EQ(read_zoned_record(sql).text, sql);
    EXPECT_TRUE(read_zoned_record(sql).zone.is_utc());
}

// A day order other than MDY is marked too, alone or after the zone, and read back.
TEST(TimeZone, LogRecordMarksTheDateOrder) {
    const std::string sql = "INSERT INTO t VALUES ('04/03/2024')";
    // With both defaults, UTC and MDY, the record again stays unmarked.
    EXPECT_EQ(zoned_record_text(sql, TimeZone{}, DateOrder::MDY), sql);
    // UTC is included so that the order is also marked where there is no zone mark before it.
    for (const char* value : {"UTC", "Europe/Berlin", "-5"}) {
        for (const DateOrder order : {DateOrder::DMY, DateOrder::YMD}) {
            const TimeZone zone = *zone_setting(value);
            const std::string marked = zoned_record_text(sql, zone, order);
            const ZonedRecord read = read_zoned_record(marked);
            EXPECT_EQ(read.text, sql) << value;
            EXPECT_EQ(read.order, order) << value;
            EXPECT_EQ(read.zone.offset_at(0), zone.offset_at(0)) << value;
        }
    }
    // Without a mark the order is MDY, so 04/03/2024 is read as 3 April.
    EXPECT_EQ(read_zoned_record(sql).order, DateOrder::MDY);
}

}  // namespace
}  // namespace kivdb::test
