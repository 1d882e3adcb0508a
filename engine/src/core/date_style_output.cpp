#include "core/date_style_output.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/calendar.h"
#include "core/date_codec.h"

namespace kivdb {

namespace {

constexpr std::int64_t kEpoch2000From1970 = 10'957;
constexpr std::int32_t kDateOid = 1082;
constexpr std::int32_t kTimestampOid = 1114;
constexpr std::int32_t kTimestampTzOid = 1184;
// 1970-01-01 was a Thursday: day 4 counting from Sunday.
constexpr std::int64_t kWeekdayOf1970 = 4;

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A day split as the styles write it: the year counted as PostgreSQL counts it for display
// (1 BC, 2 BC… before year 1) and the weekday.
struct ShownDay {
    CivilDate civil;
    bool before_christ = false;
    std::int64_t weekday = 0;  // 0 for Sunday
};

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return ((a % b) + b) % b; }

ShownDay shown_day(std::int64_t days) {
    // Clamped so that the shift to the 1970 epoch cannot overflow; civil_from_days clamps too.
    constexpr std::int64_t kLimit = std::int64_t{1} << 50;
    const std::int64_t since_1970 = std::clamp(days, -kLimit, kLimit) + kEpoch2000From1970;
    ShownDay shown{civil_from_days(since_1970), false, floor_mod(since_1970 + kWeekdayOf1970, 7)};
    if (shown.civil.year <= 0) {
        shown.civil.year = 1 - shown.civil.year;
        shown.before_christ = true;
    }
    return shown;
}

void append_padded(std::string& out, std::uint64_t number, std::size_t width) {
    const std::string digits = std::to_string(number);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

void append_year(std::string& out, const ShownDay& day) {
    append_padded(out, static_cast<std::uint64_t>(day.civil.year), 4);
}

// The date part of the SQL, German and Postgres styles: day and month in the style's order
// with its separator, then the year.
void append_numeric_date(std::string& out, const ShownDay& day, DateStyle style) {
    const bool day_first = style.output == DateOutput::German || style.order == DateOrder::DMY;
    const char separator = style.output == DateOutput::German ? '.'
                           : style.output == DateOutput::SQL  ? '/'
                                                              : '-';
    append_padded(out, day_first ? day.civil.day : day.civil.month, 2);
    out += separator;
    append_padded(out, day_first ? day.civil.month : day.civil.day, 2);
    out += separator;
    append_year(out, day);
}

void append_era(std::string& out, const ShownDay& day) {
    if (day.before_christ) out += " BC";
}

// The zone's abbreviation after a TIMESTAMPTZ's time, nothing after a TIMESTAMP's. PostgreSQL
// writes the space even when the zone has no abbreviation.
void append_zone(std::string& out, const std::optional<std::string>& zone) {
    if (!zone) return;
    out += ' ';
    out += *zone;
}

// The abbreviation PostgreSQL writes for the session's zone. An offset setting that is not a
// plain number ("+05:30") it reads as a POSIX zone without a name: its abbreviation is empty.
// The zone of a session that names none is UTC by that name.
std::string shown_abbreviation(const TimeZone& zone, std::int64_t utc_micros) {
    const std::string& name = zone.name();
    if (zone.is_utc() && name == "UTC") return name;
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) return {};
    return zone.abbreviation_at(utc_micros);
}

// Postgres style: "Mon Mar 04 10:00:00 2024 CET" (DMY: "Mon 04 Mar …").
void append_postgres_timestamp(std::string& out, const ShownDay& day, std::int64_t micro_of_day,
                               DateOrder order, const std::optional<std::string>& zone) {
    const std::string_view month = kMonths[day.civil.month - 1];
    out += kWeekdays[static_cast<std::size_t>(day.weekday)];
    out += ' ';
    if (order == DateOrder::DMY) {
        append_padded(out, day.civil.day, 2);
        out += ' ';
        out += month;
    } else {
        out += month;
        out += ' ';
        append_padded(out, day.civil.day, 2);
    }
    out += ' ';
    out += format_clock(static_cast<std::uint64_t>(micro_of_day));
    out += ' ';
    append_year(out, day);
    append_zone(out, zone);
}

// A local time in a style other than ISO, with the zone's abbreviation when one is given.
std::string styled_local(std::int64_t micros, DateStyle style,
                         const std::optional<std::string>& zone) {
    const std::int64_t micro_of_day = floor_mod(micros, kMicrosPerDay);
    const std::int64_t days = micros / kMicrosPerDay - (micros % kMicrosPerDay < 0 ? 1 : 0);
    const ShownDay day = shown_day(days);
    std::string out;
    if (style.output == DateOutput::Postgres) {
        append_postgres_timestamp(out, day, micro_of_day, style.order, zone);
    } else {
        append_numeric_date(out, day, style);
        out += ' ';
        out += format_clock(static_cast<std::uint64_t>(micro_of_day));
        append_zone(out, zone);
    }
    append_era(out, day);
    return out;
}

bool starts_with_digit(std::string_view text) {
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

}  // namespace

std::string styled_date(std::int64_t days, DateStyle style) {
    if (style.output == DateOutput::ISO) return format_date(days);
    const ShownDay day = shown_day(days);
    std::string out;
    append_numeric_date(out, day, style);
    append_era(out, day);
    return out;
}

std::string styled_timestamp(std::int64_t micros, DateStyle style) {
    if (style.output == DateOutput::ISO) return format_timestamp(micros);
    return styled_local(micros, style, std::nullopt);
}

std::string styled_timestamptz(std::int64_t utc_micros, DateStyle style, const TimeZone& zone) {
    const std::int64_t offset = zone.offset_at(utc_micros);
    const std::int64_t local = utc_micros + offset * kMicrosPerSecond;
    if (style.output == DateOutput::ISO) return format_timestamp(local) + format_utc_offset(offset);
    return styled_local(local, style, shown_abbreviation(zone, utc_micros));
}

std::optional<std::string> styled_cell(std::string_view cell, std::int32_t oid, DateStyle style) {
    if (style.output == DateOutput::ISO || !starts_with_digit(cell)) return std::nullopt;
    switch (oid) {
        case kDateOid:
            return styled_date(parse_date(cell), style);
        case kTimestampOid:
            return styled_timestamp(parse_timestamp(cell), style);
        case kTimestampTzOid:
            return styled_timestamptz(parse_timestamptz(cell), style, session_time_zone());
        default:
            return std::nullopt;
    }
}

}  // namespace kivdb
