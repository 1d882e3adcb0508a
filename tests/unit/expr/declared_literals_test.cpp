// Date and time literals of a declaration, bound in the declaring session's DateStyle and zone.
#include "expr/declared_literals.h"

#include <gtest/gtest.h>

#include <string>

#include "core/time_zone.h"

namespace kivdb::expr {
namespace {

// dc(k INTEGER, d DATE, ts TIMESTAMPTZ, t TIMESTAMP, note TEXT)
TableDef dated_table() {
    // The three date and time columns let a bare literal take its type from the column it is
    // compared with. The integer and text columns supply comparisons that must stay as written.
    TableDef table;
    table.name = "dc";
    add_column(table, "k", ValueType::Integer, ConstraintKind::None);
    add_column(table, "d", ValueType::Date, ConstraintKind::None);
    add_column(table, "ts", ValueType::TimestampTz, ConstraintKind::None);
    add_column(table, "t", ValueType::Timestamp, ConstraintKind::None);
    add_column(table, "note", ValueType::Text, ConstraintKind::None);
    return table;
}

// A session under DateStyle DMY at Asia/Tokyo, bound while the test runs.
class DeclaringSession : public ::testing::Test {
  protected:
    void SetUp() override {
        session_.zone = zone_by_name("Asia/Tokyo").value();
        // Day comes first, so 04/03/2026 reads as 4 March.
        session_.date_style.style.order = DateOrder::DMY;
    }
    SessionTimeZone session_;
    // Declared after session_ because it takes that member's address: members are destroyed in
    // reverse order, so the scope ends while the session still exists.
    SessionZoneScope scope_{&session_};
};

TEST_F(DeclaringSession, LiteralsAreReadOnceAndWrittenInAFormNoSettingChanges) {
    struct Case {
        const char* written;
        const char* kept;
    };
    // A bare literal gains a cast, while one that already has a cast or a DATE prefix keeps it and
    // has just its digits rewritten. Tokyo is nine hours ahead of UTC, so 10:00 against ts becomes
    // 01:00:00+00. AT TIME ZONE turns ts into a timestamp without zone, so there 10:00 stays
    // 10:00.
    const Case cases[] = {
        {"d < '20/03/2026'", "d < '2026-03-20'::date"},
        {"'20/03/2026' > d", "'2026-03-20'::date > d"},
        {"d - '01/03/2026'::date", "d - '2026-03-01'::date"},
        {"d >= DATE '10/03/2026' AND note = '10/03/2026'",
         "d >= DATE '2026-03-10' AND note = '10/03/2026'"},
        {"CAST('04/03/2026' AS date) = d", "CAST('2026-03-04' AS date) = d"},
        {"ts >= '2026-03-04 10:00'", "ts >= '2026-03-04 01:00:00+00'::timestamptz"},
        {"ts > '2026-03-04 10:00'::timestamp with time zone",
         "ts > '2026-03-04 01:00:00+00'::timestamp with time zone"},
        {"t <> '05/03/2026 08:30'", "t <> '2026-03-05 08:30:00'::timestamp"},
        {"d BETWEEN '01/03/2026' AND '31/03/2026'",
         "d BETWEEN '2026-03-01'::date AND '2026-03-31'::date"},
        {"d NOT IN ('04/03/2026', '12/03/2026')",
         "d NOT IN ('2026-03-04'::date, '2026-03-12'::date)"},
        {"d IS DISTINCT FROM '04/03/2026'", "d IS DISTINCT FROM '2026-03-04'::date"},
        {"(d + 1) = '04/03/2026' OR k = 3", "(d + 1) = '2026-03-04'::date OR k = 3"},
        {"ts AT TIME ZONE 'UTC' < '04/03/2026 10:00'",
         "ts AT TIME ZONE 'UTC' < '2026-03-04 10:00:00'::timestamp"},
        // Already settled, of another type, or not readable: as written.
        {"d < '2026-03-20'::date", "d < '2026-03-20'::date"},
        {"note = '04/03/2026' AND k < 5", "note = '04/03/2026' AND k < 5"},
        {"d < '31/02/2026'", "d < '31/02/2026'"},
        {"INTERVAL '1 day' + d > ts", "INTERVAL '1 day' + d > ts"},
    };
    const TableDef table = dated_table();
    for (const Case& c : cases) {
        // The whole expression text is compared, so spacing and the untouched parts must survive
        // too.
        EXPECT_EQ(bind_datetime_literals(c.written, table), c.kept) << c.written;
    }
}

TEST_F(DeclaringSession, PlainValuesSettleInTheirType) {
    EXPECT_EQ(settled_datetime_text(ValueType::Date, "04/03/2026"), "2026-03-04");
    // The same nine-hour shift applies to a plain value, but the Timestamp below keeps its clock
    // time.
    EXPECT_EQ(settled_datetime_text(ValueType::TimestampTz, "2026-03-04 10:00"),
              "2026-03-04 01:00:00+00");
    EXPECT_EQ(settled_datetime_text(ValueType::Timestamp, "04/03/2026 10:00"),
              "2026-03-04 10:00:00");
    // An empty result covers both a type with no date meaning and a text that cannot be read.
    EXPECT_EQ(settled_datetime_text(ValueType::Text, "04/03/2026"), std::nullopt);
    EXPECT_EQ(settled_datetime_text(ValueType::Date, "not a date"), std::nullopt);
}

}  // namespace
}  // namespace kivdb::expr
