// Reading, checking and writing date and timestamp fields.
#include "expr/functions/datetime_parts.h"

#include <chrono>
#include <cstdio>
#include <span>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/datetime_input.h"
#include "core/statement_clock.h"
#include "core/text_util.h"
#include "core/time_zone.h"
#include "expr/value_text.h"

namespace kivdb::fn {
namespace {

// For a text whose shape or zone word cannot be read; out_of_range below is for a text that reads
// well but holds a field such as month 13.
std::string invalid_timestamp(std::string_view text) {
    return make_error_text("invalid input syntax for type timestamp: \"" + std::string(text) +
                           "\"");
}

std::string out_of_range(std::string_view text) {
    return make_error_text("date/time field value out of range: \"" + std::string(text) + "\"");
}

// Reads a run of at most `max_digits` digits at `pos`, advancing it.
std::optional<std::int64_t> read_digits(std::string_view text, std::size_t& pos,
                                        std::size_t max_digits) {
    // Digits past the limit are left unread, so the caller's next separator test meets them and
    // fails: with a limit of 2, "011-" stops at the second "1". Callers here ask for at most 6
    // digits, which keeps value far from overflow.
    const std::size_t start = pos;
    std::int64_t value = 0;
    while (pos < text.size() && is_ascii_digit(text[pos]) && pos - start < max_digits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return value;
}

// Moves pos on a match and leaves it alone otherwise, so callers can use it both to demand a
// separator and to probe for an optional one.
bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// What may follow the time: a fraction of a second, then a zone written any way at all.
bool read_time(std::string_view text, std::size_t& pos, TimestampParts& p) {
    // Fields are stored as read, with no range check; check_parts does that once the whole text
    // has been split. Seconds may be missing, and p.second then keeps its default.
    const auto hour = read_digits(text, pos, 2);
    if (!hour || !expect(text, pos, ':')) return false;
    const auto minute = read_digits(text, pos, 2);
    if (!minute) return false;
    p.hour = *hour;
    p.minute = *minute;
    if (expect(text, pos, ':')) {
        const auto second = read_digits(text, pos, 2);
        if (!second) return false;
        p.second = *second;
        if (expect(text, pos, '.')) {
            const std::size_t start = pos;
            while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
            // May return a full second, 1,000,000, when the digits past the sixth round up, which
            // the test below handles.
            p.micro = fraction_micros(text.substr(start, pos - start));
            // A fraction that rounds up to the next second carries, as PostgreSQL rounds it.
            if (p.micro == kMicrosPerSecond) {
                p.micro = 0;
                ++p.second;
            }
        }
    }
    return true;
}

// An offset ("+02", "-05:30"), or a word that may name a zone ("Z", "EST", "Europe/Paris"),
// which written_zone then looks up.
bool zone_suffix(std::string_view rest) {
    // Checks the shape alone and looks nothing up. An empty rest passes because the zone is
    // optional.
    rest = kivdb::trim(rest);
    if (rest.empty()) return true;
    if (rest.front() == '+' || rest.front() == '-') {
        rest.remove_prefix(1);
        for (const char c : rest) {
            if (!is_ascii_digit(c) && c != ':') return false;
        }
        // A sign with nothing behind it is no offset.
        return !rest.empty();
    }
    if (!is_ascii_alpha(rest.front())) return false;
    for (const char c : rest) {
        if (!is_word_byte(c) && c != '/' && c != '-' && c != '+') return false;
    }
    return true;
}

// The offset of the zone written after the time, at the parts' wall clock; a word that names
// no zone is refused as PostgreSQL refuses it (a name with "/" as an unknown zone).
Result<std::optional<std::int64_t>> written_offset(std::string_view text, const TimestampParts& p) {
    // There are three outcomes: no zone found gives a success holding an empty optional, a zone
    // that fails to resolve gives an error, and a found zone gives its offset. Callers must test
    // the Result first and the optional second.
    const std::optional<Result<TimeZone>> zone = written_zone(text);
    if (!zone) return std::optional<std::int64_t>{};
    if (!*zone) {
        if (zone->error().find('/') != std::string::npos)
            return Error{make_error_text(zone->error())};
        return Error{invalid_timestamp(text)};
    }
    // The zone counts microseconds from 2000 while the parts count from 1970, hence the shift: the
    // wall clock 2000-01-01 00:00:00 is passed as 0. The lookup uses the wall clock since a zone's
    // offset can change through the year.
    return std::optional<std::int64_t>{
        (*zone)->offset_of_local(local_micros_of(p) - kEpoch2000Micros)};
}

// The field checks' own messages name the failing date or time; this one replaces them with a
// message quoting the whole input text.
Status check_parts(const TimestampParts& p, std::string_view text) {
    if (!check_date(p) || !check_time(p)) return Error{out_of_range(text)};
    return ok_status();
}

// The type's name in PostgreSQL's input errors.
std::string_view input_type_name(ValueType type) {
    switch (type) {
        case ValueType::Date:
            return "date";
        case ValueType::TimestampTz:
            return "timestamp with time zone";
        default:
            return "timestamp";
    }
}

// The type's reader of input texts.
DateTimeInput input_of(ValueType type) {
    switch (type) {
        case ValueType::Date:
            return DateTimeInput::Date;
        case ValueType::TimestampTz:
            return DateTimeInput::TimestampTz;
        default:
            return DateTimeInput::Timestamp;
    }
}

// Exactly `n` digits at `pos`, advancing past them.
std::optional<std::int64_t> fixed_digits(std::string_view t, std::size_t& pos, std::size_t n) {
    // Unlike read_digits, too few digits is a failure, and pos stays where it was on every failing
    // path.
    if (pos + n > t.size()) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t k = pos; k < pos + n; ++k) {
        if (!is_ascii_digit(t[k])) return std::nullopt;
        v = v * 10 + (t[k] - '0');
    }
    pos += n;
    return v;
}

// Looks without moving, and is false past the end, so callers need no length test of their own.
bool at(std::string_view t, std::size_t pos, char c) { return pos < t.size() && t[pos] == c; }

// Fixed-width digits after a separator (none for the first field).
struct FixedField {
    // A pointer to member, so one loop can fill different fields of the parts from a table.
    std::int64_t TimestampParts::*field;
    std::size_t digits;
    char before;
};
// Field order is text order. Together the widths and separators make the ten bytes of
// "2024-05-01".
constexpr FixedField kDayFields[] = {{&TimestampParts::year, 4, '\0'},
                                     {&TimestampParts::month, 2, '-'},
                                     {&TimestampParts::day, 2, '-'}};
// The blank between date and time belongs to the hour entry, so written_form must peek at it and
// leave it unread.
constexpr FixedField kClockFields[] = {{&TimestampParts::hour, 2, ' '},
                                       {&TimestampParts::minute, 2, ':'},
                                       {&TimestampParts::second, 2, ':'}};

bool read_fixed(std::string_view t, std::size_t& pos, std::span<const FixedField> fields,
                TimestampParts& p) {
    for (const FixedField& f : fields) {
        // pos moves past the separator even when it does not match, and earlier fields may already
        // be filled. After a false return both pos and p must be discarded, as written_form does.
        if (f.before != '\0' && !at(t, pos++, f.before)) return false;
        const auto value = fixed_digits(t, pos, f.digits);
        if (!value) return false;
        p.*f.field = *value;
    }
    return true;
}

// The form every stored value is written in, "YYYY-MM-DD[ HH:MM:SS[.ffffff]][+HH[:MM[:SS]]]",
// read without cutting it into fields; nothing for any other text, which the full reader reads.
std::optional<TimestampParts> written_form(std::string_view t) {
    TimestampParts p;
    std::size_t pos = 0;
    // Each mismatch from here on returns nothing, which is no error: read_datetime_parts then
    // gives the same text to the full reader.
    if (!read_fixed(t, pos, kDayFields, p)) return std::nullopt;
    const bool timed = at(t, pos, ' ');
    if (timed) {
        if (!read_fixed(t, pos, kClockFields, p)) return std::nullopt;
        if (at(t, pos, '.')) {
            const std::size_t start = ++pos;
            while (pos < t.size() && is_ascii_digit(t[pos])) ++pos;
            // Six digits are whole microseconds, so nothing needs rounding or carrying here. A
            // longer fraction is left to the full reader.
            if (pos == start || pos - start > 6) return std::nullopt;
            p.micro = fraction_micros(t.substr(start, pos - start));
        }
    }
    // An offset is taken after a time and not after a bare day: "2024-05-01+02" leaves unread
    // bytes and fails the length test below.
    if (timed && (at(t, pos, '+') || at(t, pos, '-'))) {
        const bool west = t[pos++] == '-';
        std::int64_t seconds = 0;
        // The unit steps through 3600, 60 and 1. For "-05:30" the sum is 5 * 3600 + 30 * 60 =
        // 19800, stored as -19800. After the seconds the loop stops, so a further colon is left
        // over and the text is turned down.
        for (int unit = 3600; unit >= 1; unit /= 60) {
            const auto part = fixed_digits(t, pos, 2);
            if (!part) return std::nullopt;
            seconds += *part * unit;
            if (unit == 1 || !at(t, pos, ':')) break;
            ++pos;
        }
        p.offset = west ? -seconds : seconds;
    }
    // Trailing bytes rule the form out. Hour 24 is excluded although check_time allows 24:00:00,
    // because the full path must carry it into the next day.
    if (pos != t.size() || p.year < 1 || p.hour > 23 || !check_date(p) || !check_time(p)) {
        return std::nullopt;
    }
    return p;
}

// The fields read as the parts of `type`: a day alone for a DATE; for the others the time
// carried into the day (24:00:00, a 60th second, a fraction rounded up to the next second).
Result<TimestampParts> parts_of_fields(const DateTimeFields& f, std::string_view text,
                                       ValueType type) {
    const bool date = type == ValueType::Date;
    const std::string quoted = "\"" + std::string(text) + "\"";
    // Sets just the year and a zero offset; the other fields rely on the defaults of
    // TimestampParts.
    if (f.special == DateTimeSpecial::Epoch) {
        TimestampParts p;
        p.year = 1970;
        p.offset = 0;
        return p;
    }
    if (f.special != DateTimeSpecial::None) {
        // No value is held past the calendar's ends.
        return Error{make_error_text("invalid input syntax for type " +
                                     std::string(input_type_name(type)) + ": " + quoted)};
    }
    // Built ahead because two range tests below return it. It shadows the function of the same
    // name within this body.
    const Error out_of_range{
        make_error_text(std::string(date ? "date" : "timestamp") + " out of range: " + quoted)};
    TimestampParts p = f.parts;
    if (date) {
        // Drops the time and offset the reader may have filled in.
        p = TimestampParts{.year = p.year, .month = p.month, .day = p.day};
    } else if (p.year >= kMinYear && p.year <= kMaxYear + 1) {
        // Going to microseconds and back does the carrying: 2024-02-28 24:00:00 counts as the
        // start of the next day and returns as 2024-02-29 00:00:00. The year test above keeps the
        // product within 64 bits.
        p = parts_from_micros(local_micros_of(p));
        // parts_from_micros returns parts without an offset, so the one that was read has to be
        // put back.
        p.offset = f.parts.offset;
    }
    // One year past the last is let through at this point, since a zone east of UTC can bring its
    // first hours back into year 99999.
    if (p.year < kMinYear || p.year > kMaxYear + 1) return out_of_range;
    // A TIMESTAMPTZ holds the instant, which its zone (a POSIX one's offset reaches a week) may
    // move across the first or the last year's end.
    const bool zoned = type == ValueType::TimestampTz && p.offset;
    // The year that counts is that of the instant: 0001-01-01 00:00:00+02 is 22:00 on the last day
    // of year 0 in UTC, so it is refused.
    const std::int64_t held_year = zoned ? parts_from_micros(instant_micros_of(p)).year : p.year;
    if (held_year < 1 || held_year > kMaxYear) return out_of_range;
    return p;
}

}  // namespace

Result<TimestampParts> read_datetime_parts(std::string_view text, ValueType type) {
    // The fast path for texts in the stored form, which skips the general reader and its cutting
    // into fields.
    if (std::optional<TimestampParts> written = written_form(text)) return *written;
    Result<DateTimeFields> fields = read_datetime(text, input_of(type));
    if (!fields) return Error{make_error_text(fields.error())};
    return parts_of_fields(*fields, text, type);
}

Result<TimestampParts> parse_timestamp_parts(std::string_view text) {
    std::string_view t = kivdb::trim(text);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    t = kivdb::trim(t);
    TimestampParts p;
    // The special input 'epoch' is 1970-01-01 00:00:00 UTC.
    if (kivdb::iequals_ascii(t, "epoch")) {
        p.year = 1970;
        p.offset = 0;
        return p;
    }
    std::size_t pos = 0;
    // A leading minus makes the year negative; check_date accepts years down to kMinYear.
    const bool negative = expect(t, pos, '-');
    // Six digits let a year such as 123456 be read and then refused as out of range, not as bad
    // syntax.
    const auto year = read_digits(t, pos, 6);
    if (!year || !expect(t, pos, '-')) return Error{invalid_timestamp(text)};
    const auto month = read_digits(t, pos, 2);
    if (!month || !expect(t, pos, '-')) return Error{invalid_timestamp(text)};
    const auto day = read_digits(t, pos, 2);
    if (!day) return Error{invalid_timestamp(text)};
    p.year = negative ? -*year : *year;
    p.month = *month;
    p.day = *day;
    if (pos < t.size() && (t[pos] == 'T' || t[pos] == ' ')) {
        std::size_t after = pos + 1;
        while (after < t.size() && t[after] == ' ') ++after;
        // A time needs a digit after the separator. Without one pos stays put, so in "2024-05-01
        // UTC" the rest is taken as a zone.
        if (after < t.size() && is_ascii_digit(t[after])) {
            pos = after;
            if (!read_time(t, pos, p)) return Error{invalid_timestamp(text)};
        }
    }
    if (!zone_suffix(t.substr(pos))) return Error{invalid_timestamp(text)};
    // Must come before written_offset, which computes a wall clock from these fields and needs
    // them in range. 24:00:00 passes and is kept as hour 24, without a carry.
    if (auto ok = check_parts(p, t); !ok) return Error{ok.error()};
    if (!kivdb::trim(t.substr(pos)).empty()) {
        Result<std::optional<std::int64_t>> offset = written_offset(t, p);
        if (!offset) return Error{offset.error()};
        // Words after the date that name no zone are no part of any date or time.
        if (!*offset) return Error{invalid_timestamp(text)};
        p.offset = *offset;
    }
    return p;
}

Result<std::string> datetime_input_text(std::string_view text, ValueType type) {
    Result<TimestampParts> parts = read_datetime_parts(text, type);
    if (!parts) return Error{parts.error()};
    if (type == ValueType::Date) return format_date_parts(*parts);
    if (type != ValueType::TimestampTz) {
        // A plain timestamp ignores a written zone and keeps the wall clock: 12:00:00+02 is stored
        // as 12:00:00.
        parts->offset.reset();
    } else if (parts->offset) {
        // Written at UTC: a POSIX zone's offset reaches a week, past what an offset in the
        // written form may say.
        *parts = parts_from_micros(instant_micros_of(*parts));
        // The conversion left the offset empty, so zero is set to have "+00" written: 12:00:00+02
        // becomes 10:00:00+00. A text without a zone skips this branch and is written without an
        // offset.
        parts->offset = 0;
    }
    return format_timestamp_parts(*parts);
}

Status check_date(const TimestampParts& p) {
    // The month test must stand before the day test, because the month indexes the table of
    // lengths. The year is passed along for the length of February.
    const bool ok = p.year >= kMinYear && p.year <= kMaxYear && p.month >= 1 && p.month <= 12 &&
                    p.day >= 1 && p.day <= month_lengths(p.year)[static_cast<std::size_t>(p.month)];
    if (ok) return ok_status();
    return Error{make_error_text("date field value out of range: " + format_date_parts(p))};
}

Status check_time(const TimestampParts& p) {
    // 24:00:00 is allowed as the end of a day, while 24:00:01 and a 60th second are not.
    const bool ok = p.hour >= 0 && p.minute >= 0 && p.second >= 0 && p.minute < 60 &&
                    p.second < 60 &&
                    (p.hour < 24 || (p.hour == 24 && p.minute == 0 && p.second == 0));
    if (ok) return ok_status();
    return Error{make_error_text("time field value out of range: " + format_time_parts(p))};
}

std::string format_date_parts(const TimestampParts& p) {
    // Room for three 64-bit numbers of up to 20 characters each plus the separators, since
    // check_date also prints fields that failed its test.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(p.year),
                  static_cast<long long>(p.month), static_cast<long long>(p.day));
    return buf;
}

std::string format_time_parts(const TimestampParts& p) {
    const std::int64_t micros =
        ((p.hour * 60 + p.minute) * 60 + p.second) * kMicrosPerSecond + p.micro;
    // check_time prints failing fields through here, so the total may be negative; it is held at
    // zero because the unsigned cast would turn it into a huge number.
    return format_clock(static_cast<std::uint64_t>(micros < 0 ? 0 : micros));
}

std::string format_timestamp_parts(const TimestampParts& p) {
    std::string out = format_date_parts(p) + " " + format_time_parts(p);
    // Tests whether an offset is present, not its value: an offset of zero is still written.
    if (p.offset) out += format_utc_offset(*p.offset);
    return out;
}

std::int64_t local_micros_of(const TimestampParts& p) {
    return epoch_of(p) * kMicrosPerSecond + p.micro;
}

std::int64_t instant_micros_of(const TimestampParts& p) {
    // Offsets are seconds east of UTC, so they are subtracted: 12:00 at 7200 is 10:00 UTC.
    return local_micros_of(p) - p.offset.value_or(0) * kMicrosPerSecond;
}

TimestampParts parts_from_micros(std::int64_t micros) {
    std::int64_t seconds = micros / kMicrosPerSecond;
    std::int64_t fraction = micros % kMicrosPerSecond;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives second 0 and
    // fraction -1, which becomes second -1 and fraction 999999, that is 1969-12-31
    // 23:59:59.999999.
    if (fraction < 0) {
        fraction += kMicrosPerSecond;
        --seconds;
    }
    TimestampParts p = parts_from_epoch(seconds);
    p.micro = fraction;
    return p;
}

std::int64_t zoned_instant_micros_of(const TimestampParts& p) {
    if (p.offset) return instant_micros_of(p);
    // The session zone counts from 2000 on both sides of the call, so the epoch is taken off going
    // in and added back coming out.
    return session_time_zone().utc_of_local(local_micros_of(p) - kEpoch2000Micros) +
           kEpoch2000Micros;
}

TimestampParts session_parts_of(std::int64_t micros) {
    const std::int64_t offset = session_time_zone().offset_at(micros - kEpoch2000Micros);
    // The offset is added before splitting and then recorded, so instant_micros_of on the result
    // gives back the same instant.
    TimestampParts p = parts_from_micros(micros + offset * kMicrosPerSecond);
    p.offset = offset;
    return p;
}

std::string format_instant(std::int64_t micros) {
    return format_timestamp_parts(session_parts_of(micros));
}

std::int64_t days_of(const TimestampParts& p) {
    // The casts to unsigned need a month and day that are not negative, so unchecked parts should
    // go through check_date first.
    return days_from_civil(p.year, static_cast<std::uint32_t>(p.month),
                           static_cast<std::uint32_t>(p.day));
}

std::int64_t epoch_of(const TimestampParts& p) {
    // Plain sums with no range check; parts_of_fields relies on this, as hour 24 simply lands on
    // the next day.
    return days_of(p) * kSecondsPerDay + p.hour * 3600 + p.minute * 60 + p.second;
}

TimestampParts parts_from_epoch(std::int64_t seconds) {
    const EpochInstant instant = split_epoch_seconds(seconds);
    const CivilDate date = civil_from_days(instant.days);
    const std::int64_t rem = instant.second_of_day;
    // For second 56706 of the day this gives 15, 45 and 6. Microseconds are zero and no offset is
    // set, so callers that have either add it afterwards.
    return {date.year,       date.month, date.day, rem / 3600,
            rem % 3600 / 60, rem % 60,   0,        std::nullopt};
}

Result<TimestampParts> parts_from_epoch_checked(std::int64_t seconds) {
    const std::int64_t low = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
    // The last second allowed is one before the start of the day after December 31 of the last
    // year; both bounds are inclusive.
    const std::int64_t high = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;
    if (seconds < low || seconds > high) return Error{make_error_text("timestamp out of range")};
    return parts_from_epoch(seconds);
}

std::int64_t weekday_of(const TimestampParts& p) {
    // 1970-01-01 was a Thursday.
    const std::int64_t w = (days_of(p) + 4) % 7;
    return w < 0 ? w + 7 : w;
}

std::int64_t day_of_year(const TimestampParts& p) {
    // The added 1 makes January 1 day 1 and not day 0.
    return days_of(p) - days_from_civil(p.year, 1, 1) + 1;
}

namespace {

// The Thursday of the ISO week that holds the date decides its year and number.
TimestampParts iso_thursday(const TimestampParts& p) {
    const std::int64_t iso_weekday = (weekday_of(p) + 6) % 7;  // 0 Monday .. 6 Sunday
    // Steps back to Monday and forward three days. Friday 2021-01-01 has iso_weekday 4, so it
    // moves by -1 to 2020-12-31.
    TimestampParts thursday = parts_from_epoch((days_of(p) - iso_weekday + 3) * kSecondsPerDay);
    return thursday;
}

}  // namespace

std::int64_t iso_week(const TimestampParts& p) {
    // Counts Thursdays within their own year: 2020-12-31 is day 366, and 365 / 7 + 1 is week 53.
    return (day_of_year(iso_thursday(p)) - 1) / 7 + 1;
}
// Can differ from the calendar year near January 1: 2021-01-01 belongs to 2020.
std::int64_t iso_year(const TimestampParts& p) { return iso_thursday(p).year; }

// While an instant is pinned, repeated calls agree with each other. The fields are the session
// zone's wall clock, with its offset set.
TimestampParts clock_now() {
    return session_parts_of(pinned_statement_micros().value_or(wall_clock_micros()));
}

// Ignores the pinned instant, so two calls within one statement may differ.
TimestampParts wall_clock_now() { return session_parts_of(wall_clock_micros()); }

}  // namespace kivdb::fn
