// Time zones of TIMESTAMPTZ: zones of the system's tz database (read with the date/tz library),
// fixed UTC offsets and the abbreviations PostgreSQL knows by default, and the session's zone
// that every TIMESTAMPTZ text is read and written in.
//
// The session's zone reaches the code that reads and writes TIMESTAMPTZ texts through a binding
// of the running thread, as the reader's statement context does (state/statement_context.h):
// the PostgreSQL door binds its session's record for each message it serves, and whatever
// runs a statement for that session on another thread binds the same record there. Nothing
// bound: UTC (replay of the log, the MySQL and REST doors, the server's own statements).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_style.h"
#include "core/daylight_rule.h"
#include "core/result.h"

namespace date {
class time_zone;
}

namespace kivdb {

// One zone: a tz database zone, or a fixed offset, with or without daylight-saving time. Small and
// cheap to copy; the tz database zone it points at lives as long as the program.
class TimeZone {
  public:
    // UTC under the name "UTC".
    TimeZone() = default;
    static TimeZone fixed(std::int64_t offset_seconds, std::string name);
    // A POSIX zone with daylight-saving time and no rule of its own (core/daylight_rule.h).
    static TimeZone with_daylight(DaylightRule rule, std::string name);

    // The name SHOW and current_setting give: the tz database's own spelling of a zone,
    // PostgreSQL's "<+02>-02" for a fixed offset.
    const std::string& name() const { return name_; }
    bool is_utc() const { return zone_ == nullptr && !daylight_ && offset_ == 0; }

    // Seconds east of UTC in effect at an instant (microseconds since 2000-01-01 UTC).
    std::int64_t offset_at(std::int64_t utc_micros) const;
    // The zone's abbreviation at an instant ("CEST"; a fixed offset its "+02").
    std::string abbreviation_at(std::int64_t utc_micros) const;
    // The instant of a wall-clock time of this zone (microseconds since 2000-01-01). A time a
    // spring-forward skips is read with the offset before the jump, a time a fall-back
    // repeats with the offset after it, as PostgreSQL reads them.
    std::int64_t utc_of_local(std::int64_t local_micros) const;
    // The offset utc_of_local applies to that wall-clock time.
    std::int64_t offset_of_local(std::int64_t local_micros) const;

  private:
    std::string name_ = "UTC";
    const date::time_zone* zone_ = nullptr;  // null: the fixed offset
    std::int64_t offset_ = 0;
    std::optional<DaylightRule> daylight_;  // a fixed offset's daylight-saving time
    // A tz database zone's rule past the transitions its file lists; it lives in the index.
    const DaylightRule* rule_ = nullptr;

    friend Result<TimeZone> zone_by_name(std::string_view name);
    friend std::string zoned_record_text(std::string_view text, const TimeZone& zone,
                                         DateOrder order);
};

// A zone of the tz database by name, in any letter case ("europe/berlin"); the database is
// indexed once, at the first look-up.
Result<TimeZone> zone_by_name(std::string_view name);
// The value of SET TIME ZONE / SET timezone: a zone name, a numeric offset ("+02", "-05:30",
// ISO sign: east positive) or hours ("-5", from SET TIME ZONE -5). Refused with PostgreSQL's
// "invalid value for parameter "TimeZone": "…"".
Result<TimeZone> zone_setting(std::string_view value);
// One of the abbreviations PostgreSQL knows by default ("EST", "CEST", "Z"), in any letter
// case, as its fixed offset and whether it names daylight-saving time; nothing for any other
// word.
struct ZoneAbbreviation {
    TimeZone zone;
    bool daylight = false;
};
std::optional<ZoneAbbreviation> zone_abbreviation(std::string_view word);

// A zone as AT TIME ZONE and a timestamp text name it: an abbreviation PostgreSQL knows by
// default ("EST", "CEST", "Z"), a numeric offset, or a zone name. Refused with
// "time zone "…" not recognized".
Result<TimeZone> zone_named(std::string_view name);

// The zone written after the time of a timestamp text ("… 12:00+02", "… 12:00 Europe/Paris",
// "…T12:00Z"); nothing when the text ends at its time. An unknown word there is an error.
std::optional<Result<TimeZone>> written_zone(std::string_view text);

// A statement's log record text: under a zone other than UTC the zone leads it in a comment
// ("/*time zone Europe/Berlin*/ INSERT …"), so that replay reads the statement's TIMESTAMPTZ
// texts in the zone it ran in; under a day order other than MDY the order leads it likewise
// ("/*date order DMY*/ …"), so that replay reads '04/03/2024' as the statement did; under
// UTC and MDY the text as it is.
std::string zoned_record_text(std::string_view text, const TimeZone& zone,
                              DateOrder order = DateOrder::MDY);
// Whether a statement run under `zone` and `order` needs zoned_record_text's marks.
bool record_needs_marks(const TimeZone& zone, DateOrder order);
// A record's zone (UTC when it names none), its day order (MDY when it names none) and its
// statement text without the marks.
struct ZonedRecord {
    TimeZone zone;
    std::string_view text;
    DateOrder order = DateOrder::MDY;
};
ZonedRecord read_zoned_record(std::string_view text);

// A session's time zone setting: the value in effect, the one of the last transaction end (to
// which a rollback returns), a SET LOCAL's value until the transaction ends, and the default
// that RESET, LOCAL and DEFAULT restore.
struct SessionTimeZone {
    TimeZone zone;
    TimeZone committed;
    std::optional<TimeZone> local;
    TimeZone default_zone;
    // The name last sent to the client in a ParameterStatus message.
    std::string reported;
    // How the session reads and writes dates, which follows transactions as the zone does.
    SessionDateStyle date_style;

    const TimeZone& effective() const { return local ? *local : zone; }
    void set(TimeZone next, bool transaction_local);
    void reset(bool transaction_local) { set(default_zone, transaction_local); }
    // The transaction ended: committed keeps the value, anything else returns to the last one.
    void end_transaction(bool committed_it);
};

// SET TIME ZONE, SET timezone and set_config('TimeZone', …): the bound session's zone becomes
// `value` (zone_setting's forms; "DEFAULT" and "LOCAL" the session's default), for the rest
// of the transaction when `transaction_local`. Answers the zone's name; nothing changes when
// `value` names no zone or no session is bound.
Result<std::string> set_session_zone(std::string_view value, bool transaction_local);

// The session record bound to this thread, or null.
SessionTimeZone* bound_session_zone();
// The zone TIMESTAMPTZ texts are read and written in on this thread: the bound session's, else
// UTC.
const TimeZone& session_time_zone();

// Binds `record` (null: none) to this thread until dropped; scopes nest.
class SessionZoneScope {
  public:
    explicit SessionZoneScope(SessionTimeZone* record);
    ~SessionZoneScope();
    SessionZoneScope(const SessionZoneScope&) = delete;
    SessionZoneScope& operator=(const SessionZoneScope&) = delete;

  private:
    SessionTimeZone* saved_;
};

}  // namespace kivdb
