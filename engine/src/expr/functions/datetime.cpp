// Date and time functions: the clock, EXTRACT and DATE_PART, DATE_TRUNC, AGE, the MAKE_
// constructors and JUSTIFY_INTERVAL. The clock reads to the microsecond, in UTC.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/interval_input.h"
#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/time_zone.h"
#include "core/zoned_time.h"
#include "expr/datetime_core.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::TimestampParts;

// --- the clock ------------------------------------------------------------------------------

std::string fn_now(const CallArgs&) { return fn::format_timestamp_parts(fn::clock_now()); }
std::string fn_clock_timestamp(const CallArgs&) {
    return fn::format_timestamp_parts(fn::wall_clock_now());
}
std::string fn_local_timestamp(const CallArgs&) {
    TimestampParts now = fn::clock_now();
    now.offset.reset();
    return fn::format_timestamp_parts(now);
}
std::string fn_local_time(const CallArgs&) { return fn::format_time_parts(fn::clock_now()); }
std::string fn_current_date(const CallArgs&) { return fn::format_date_parts(fn::clock_now()); }
std::string fn_current_time(const CallArgs&) {
    const TimestampParts now = fn::clock_now();
    return fn::format_time_parts(now) + format_utc_offset(*now.offset);
}

// --- reading date values --------------------------------------------------------------------

// A value text with a leading TIMESTAMP or DATE type word removed (TIMESTAMP '2024-01-01').
std::string_view without_type_word(std::string_view text) {
    text = trim(text);
    for (const std::string_view word : {"TIMESTAMP", "DATE"}) {
        if (istarts_with_ascii(text, word) && text.size() > word.size() &&
            !is_word_byte(text[word.size()])) {
            return trim(text.substr(word.size()));
        }
    }
    return text;
}

std::string unit_error(std::string_view unit) {
    return make_error_text("unit \"" + to_lower_ascii(unit) +
                           "\" not recognized for type timestamp without time zone");
}

// Division rounding toward minus infinity, for fields of years before year 1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t century_of(std::int64_t year) {
    return year > 0 ? (year + 99) / 100 : -((99 - (year - 1)) / 100);
}

std::int64_t millennium_of(std::int64_t year) {
    return year > 0 ? (year + 999) / 1000 : -((999 - (year - 1)) / 1000);
}

// A field's value in units of 10^-scale: SECOND and EPOCH keep microseconds, as PostgreSQL's
// NUMERIC answers of EXTRACT do.
using FieldReader = std::int64_t (*)(const TimestampParts&);

struct Field {
    std::string_view name;
    FieldReader read;
    std::uint16_t scale = 0;
};

std::int64_t second_micros(const TimestampParts& p) { return p.second * 1'000'000 + p.micro; }

std::int64_t zone_offset(const TimestampParts& p) { return p.offset.value_or(0); }

constexpr std::array<Field, 30> kFields = {{
    {"YEAR", [](const TimestampParts& p) { return p.year; }},
    {"YEARS", [](const TimestampParts& p) { return p.year; }},
    {"MONTH", [](const TimestampParts& p) { return p.month; }},
    {"MONTHS", [](const TimestampParts& p) { return p.month; }},
    {"DAY", [](const TimestampParts& p) { return p.day; }},
    {"DAYS", [](const TimestampParts& p) { return p.day; }},
    {"HOUR", [](const TimestampParts& p) { return p.hour; }},
    {"HOURS", [](const TimestampParts& p) { return p.hour; }},
    {"MINUTE", [](const TimestampParts& p) { return p.minute; }},
    {"MINUTES", [](const TimestampParts& p) { return p.minute; }},
    {"SECOND", &second_micros, 6},
    {"SECONDS", &second_micros, 6},
    {"MILLISECOND", &second_micros, 3},
    {"MILLISECONDS", &second_micros, 3},
    {"MICROSECOND", &second_micros},
    {"MICROSECONDS", &second_micros},
    {"DOW", [](const TimestampParts& p) { return fn::weekday_of(p); }},
    {"ISODOW", [](const TimestampParts& p) { return (fn::weekday_of(p) + 6) % 7 + 1; }},
    {"DOY", [](const TimestampParts& p) { return fn::day_of_year(p); }},
    {"WEEK", [](const TimestampParts& p) { return fn::iso_week(p); }},
    {"ISOYEAR", [](const TimestampParts& p) { return fn::iso_year(p); }},
    {"QUARTER", [](const TimestampParts& p) { return (p.month - 1) / 3 + 1; }},
    {"DECADE", [](const TimestampParts& p) { return floor_div(p.year, 10); }},
    {"CENTURY", [](const TimestampParts& p) { return century_of(p.year); }},
    {"MILLENNIUM", [](const TimestampParts& p) { return millennium_of(p.year); }},
    {"EPOCH", [](const TimestampParts& p) { return fn::instant_micros_of(p); }, 6},
    {"JULIAN", [](const TimestampParts& p) { return fn::days_of(p) + 2'440'588; }},
    {"TIMEZONE", &zone_offset},
    {"TIMEZONE_HOUR", [](const TimestampParts& p) { return zone_offset(p) / 3'600; }},
    {"TIMEZONE_MINUTE", [](const TimestampParts& p) { return zone_offset(p) / 60 % 60; }},
}};

// Fields of an interval value. EPOCH counts a year as 365.25 days and a month as 30, as
// PostgreSQL does.
std::string interval_field(std::string_view field, const IntervalParts& v) {
    constexpr std::int64_t kMicrosPerMinute = 60'000'000;
    const std::int64_t clock = v.micros;
    if (field == "EPOCH") {
        const std::int64_t years = v.months / 12;
        const std::int64_t micros = years * 31'557'600'000'000 +
                                    (v.months % 12) * 30 * kMicrosPerDay + v.days * kMicrosPerDay +
                                    clock;
        return format_numeric(micros, 6);
    }
    const std::array<std::pair<std::string_view, std::string>, 8> kParts = {{
        {"YEAR", std::to_string(v.months / 12)},
        {"MONTH", std::to_string(v.months % 12)},
        {"DAY", std::to_string(v.days)},
        {"HOUR", std::to_string(clock / (60 * kMicrosPerMinute))},
        {"MINUTE", std::to_string(clock / kMicrosPerMinute % 60)},
        {"SECOND", format_numeric(clock % kMicrosPerMinute, 6)},
        {"MILLISECOND", format_numeric(clock % kMicrosPerMinute, 3)},
        {"MICROSECOND", std::to_string(clock % kMicrosPerMinute)},
    }};
    std::string_view single = field;
    if (single.size() > 1 && single.back() == 'S') single.remove_suffix(1);
    for (const auto& [name, text] : kParts) {
        if (single == name) return text;
    }
    return make_error_text("unit \"" + to_lower_ascii(field) +
                           "\" not supported for type interval");
}

// A field of a TIME: only those of the clock exist, read as an interval's time part.
std::string time_field(std::string_view field, std::int64_t micros) {
    static constexpr std::array<std::string_view, 6> kClockFields = {
        "HOUR", "MINUTE", "SECOND", "MILLISECOND", "MICROSECOND", "EPOCH"};
    std::string_view single = field;
    if (single.size() > 1 && single.back() == 'S') single.remove_suffix(1);
    if (std::find(kClockFields.begin(), kClockFields.end(), single) == kClockFields.end()) {
        return make_error_text("unit \"" + to_lower_ascii(field) +
                               "\" not supported for type time without time zone");
    }
    return interval_field(single, IntervalParts{0, 0, micros});
}

// A field of a TIMETZ: those of its clock, its zone's, and its epoch, the seconds of its UTC
// time of day.
std::string zoned_time_field(std::string_view field, const ZonedTime& value) {
    std::string_view single = field;
    if (single.size() > 1 && single.back() == 'S') single.remove_suffix(1);
    if (single == "EPOCH") return format_numeric(value.micros - value.offset * kMicrosPerSecond, 6);
    if (single == "TIMEZONE") return std::to_string(value.offset);
    if (single == "TIMEZONE_HOUR") return std::to_string(value.offset / 3'600);
    if (single == "TIMEZONE_MINUTE") return std::to_string(value.offset / 60 % 60);
    const std::string clock = time_field(field, value.micros);
    if (!is_error_text(clock)) return clock;
    return make_error_text("unit \"" + to_lower_ascii(field) +
                           "\" not supported for type time with time zone");
}

// One field of a date or time value; `value` is already evaluated, `date` when it is a DATE
// (whose epoch is a whole number).
// EXTRACT answers NUMERIC ("6.500000"); DATE_PART answers DOUBLE PRECISION ("6.5").
enum class FieldAnswer : std::uint8_t { Numeric, Double };

std::string extract_field(std::string_view field_text, const std::string& value, FieldAnswer answer,
                          bool date) {
    if (is_null_text(value) || is_error_text(value)) return value;
    const std::string field = to_upper_ascii(trim(fn::strip_quotes(trim(field_text))));
    std::string text;
    const bool dated = value.size() >= 10 && value[4] == '-';
    const bool counted = value.find_first_of("0123456789") != std::string::npos;
    if (const auto time = time_text_micros(value)) {
        text = time_field(field, *time);
    } else if (const auto zoned = written_zoned_time(value)) {
        text = zoned_time_field(field, *zoned);
    } else if (is_interval_text(value) || (!dated && counted)) {
        // An interval arrives in its internal form or, from a nested expression, in words.
        text = interval_field(
            field, is_interval_text(value) ? interval_of_text(value) : parse_interval(value));
    } else {
        const auto it = std::find_if(kFields.begin(), kFields.end(),
                                     [&](const Field& f) { return f.name == field; });
        if (it == kFields.end()) return unit_error(field);
        auto parts = fn::parse_timestamp_parts(value);
        if (!parts) return parts.error();
        if (field.starts_with("TIMEZONE") && !parts->offset) {
            return make_error_text("unit \"" + to_lower_ascii(field) +
                                   "\" not supported for type timestamp without time zone");
        }
        // A date has no time of day: its epoch is a whole number.
        const std::uint16_t scale = date && field == "EPOCH" ? 0 : it->scale;
        std::int64_t read = it->read(*parts);
        if (scale == 0 && it->scale != 0) read /= 1'000'000;
        text = format_numeric(read, scale);
    }
    if (answer == FieldAnswer::Numeric || is_error_text(text)) return text;
    return float_to_text(parse_float_literal(text).value_or(0.0));
}

// Whether a value written as `written` is a date: a date's text, not a bare quoted literal
// (whose type is unknown) nor a TIMESTAMP '…' literal.
bool written_as_date(std::string_view written, std::string_view value) {
    written = trim(written);
    value = trim(value);
    const bool date_shaped = value.size() == 10 && value[4] == '-' && value[7] == '-';
    return date_shaped && !written.starts_with('\'') && !istarts_with_ascii(written, "TIMESTAMP");
}

// The fields a date lacks: EXTRACT refuses them (date_part reads the date as a timestamp).
bool is_clock_field(std::string_view field) {
    static constexpr std::array<std::string_view, 8> kClockFields = {
        "HOUR",        "MINUTE",   "SECOND",        "MILLISECOND",
        "MICROSECOND", "TIMEZONE", "TIMEZONE_HOUR", "TIMEZONE_MINUTE"};
    if (field.size() > 1 && field.back() == 'S') field.remove_suffix(1);
    return std::find(kClockFields.begin(), kClockFields.end(), field) != kClockFields.end();
}

// EXTRACT(field FROM value).
std::string fn_extract(const CallArgs& a) {
    const std::string_view args = a.source();
    const std::string upper = to_upper_ascii(args);
    const auto from = TopLevelMap(args).find(upper, " FROM ");
    if (!from) return make_error_text("syntax error: EXTRACT needs a field FROM a value");
    const std::string_view written = args.substr(*from + 6);
    const std::string value = fn::eval_piece(a, without_type_word(written));
    const std::string field = to_upper_ascii(trim(fn::strip_quotes(trim(args.substr(0, *from)))));
    const bool date = written_as_date(written, value);
    if (!is_null_text(value) && !is_error_text(value) && date && is_clock_field(field)) {
        return make_error_text("unit \"" + to_lower_ascii(field) +
                               "\" not supported for type date");
    }
    return extract_field(args.substr(0, *from), value, FieldAnswer::Numeric, date);
}

// The field and the date value of DATE_PART and DATE_TRUNC, whose value may be written
// TIMESTAMP '...'; nothing when either is NULL or an error (then `value` holds it).
struct FieldAndValue {
    std::string field;
    std::string value;
    bool ok = false;
};

FieldAndValue field_and_value(const CallArgs& a, std::size_t max_pieces = 2) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() < 2 || pieces.size() > max_pieces) return {{}, null_text(), false};
    FieldAndValue out{fn::eval_piece(a, pieces[0]), {}, false};
    if (is_null_text(out.field) || is_error_text(out.field)) return {{}, out.field, false};
    out.value = fn::eval_piece(a, without_type_word(pieces[1]));
    out.ok = !is_null_text(out.value) && !is_error_text(out.value);
    return out;
}

std::string fn_date_part(const CallArgs& a) {
    const auto args = field_and_value(a);
    return args.ok ? extract_field(args.field, args.value, FieldAnswer::Double, false) : args.value;
}

// --- DATE_TRUNC -----------------------------------------------------------------------------

using Truncator = void (*)(TimestampParts&);

void clear_time(TimestampParts& p) { p.hour = p.minute = p.second = p.micro = 0; }
void to_month(TimestampParts& p) {
    clear_time(p);
    p.day = 1;
}
void to_year_start(TimestampParts& p, std::int64_t year) {
    to_month(p);
    p.month = 1;
    p.year = year;
}

constexpr std::array<std::pair<std::string_view, Truncator>, 13> kTruncations = {{
    {"MICROSECONDS", [](TimestampParts&) {}},
    {"MILLISECONDS", [](TimestampParts& p) { p.micro -= p.micro % 1000; }},
    {"SECOND", [](TimestampParts& p) { p.micro = 0; }},
    {"MINUTE", [](TimestampParts& p) { p.second = p.micro = 0; }},
    {"HOUR", [](TimestampParts& p) { p.minute = p.second = p.micro = 0; }},
    {"DAY", &clear_time},
    // The Monday on or before the date, across month and year ends.
    {"WEEK",
     [](TimestampParts& p) {
         const std::int64_t back = (fn::weekday_of(p) + 6) % 7;
         const auto offset = p.offset;
         p = fn::parts_from_epoch((fn::days_of(p) - back) * 86'400);
         p.offset = offset;
     }},
    {"MONTH", &to_month},
    {"QUARTER",
     [](TimestampParts& p) {
         to_month(p);
         p.month = (p.month - 1) / 3 * 3 + 1;
     }},
    {"YEAR", [](TimestampParts& p) { to_year_start(p, p.year); }},
    {"DECADE", [](TimestampParts& p) { to_year_start(p, floor_div(p.year, 10) * 10); }},
    {"CENTURY", [](TimestampParts& p) { to_year_start(p, (century_of(p.year) - 1) * 100 + 1); }},
    {"MILLENNIUM",
     [](TimestampParts& p) { to_year_start(p, (millennium_of(p.year) - 1) * 1000 + 1); }},
}};

// The spellings of each unit DATE_TRUNC takes, as PostgreSQL reads them: upper case, and
// only the first ten letters count ("MICROSECONDS" is "MICROSECON").
constexpr std::array<std::pair<std::string_view, std::string_view>, 54> kUnitSpellings = {{
    {"MICROSECON", "MICROSECONDS"},
    {"US", "MICROSECONDS"},
    {"USEC", "MICROSECONDS"},
    {"USECS", "MICROSECONDS"},
    {"USECONDS", "MICROSECONDS"},
    {"MILLISECON", "MILLISECONDS"},
    {"MS", "MILLISECONDS"},
    {"MSEC", "MILLISECONDS"},
    {"MSECS", "MILLISECONDS"},
    {"MSECONDS", "MILLISECONDS"},
    {"SECOND", "SECOND"},
    {"S", "SECOND"},
    {"SEC", "SECOND"},
    {"SECS", "SECOND"},
    {"SECONDS", "SECOND"},
    {"MINUTE", "MINUTE"},
    {"M", "MINUTE"},
    {"MIN", "MINUTE"},
    {"MINS", "MINUTE"},
    {"MINUTES", "MINUTE"},
    {"HOUR", "HOUR"},
    {"H", "HOUR"},
    {"HR", "HOUR"},
    {"HRS", "HOUR"},
    {"HOURS", "HOUR"},
    {"DAY", "DAY"},
    {"D", "DAY"},
    {"DAYS", "DAY"},
    {"WEEK", "WEEK"},
    {"W", "WEEK"},
    {"WEEKS", "WEEK"},
    {"MONTH", "MONTH"},
    {"MON", "MONTH"},
    {"MONS", "MONTH"},
    {"MONTHS", "MONTH"},
    {"QUARTER", "QUARTER"},
    {"QTR", "QUARTER"},
    {"YEAR", "YEAR"},
    {"Y", "YEAR"},
    {"YR", "YEAR"},
    {"YRS", "YEAR"},
    {"YEARS", "YEAR"},
    {"DECADE", "DECADE"},
    {"DEC", "DECADE"},
    {"DECS", "DECADE"},
    {"DECADES", "DECADE"},
    {"CENTURY", "CENTURY"},
    {"C", "CENTURY"},
    {"CENT", "CENTURY"},
    {"CENTURIES", "CENTURY"},
    {"MILLENNIUM", "MILLENNIUM"},
    {"MIL", "MILLENNIUM"},
    {"MILS", "MILLENNIUM"},
    {"MILLENNIA", "MILLENNIUM"},
}};

// The unit a DATE_TRUNC field names (upper case) in the names of kTruncations; the field
// itself when it names none.
std::string_view truncation_unit(std::string_view field) {
    const std::string_view key = field.substr(0, 10);
    for (const auto& [spelling, unit] : kUnitSpellings) {
        if (spelling.substr(0, 10) == key) return unit;
    }
    return field;
}

// DATE_TRUNC of an interval, or of a TIME, which PostgreSQL reads as one: its fields below the
// unit cleared, each toward zero (months within the year for a quarter, years for the
// longer units).
std::string truncated_interval(std::string_view field, IntervalParts v) {
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> kClockUnits = {
        {{"MICROSECONDS", 1},
         {"MILLISECONDS", 1'000},
         {"SECOND", kMicrosPerSecond},
         {"MINUTE", 60 * kMicrosPerSecond},
         {"HOUR", 3'600 * kMicrosPerSecond}}};
    static constexpr std::array<std::pair<std::string_view, std::int64_t>, 4> kYearUnits = {
        {{"YEAR", 1}, {"DECADE", 10}, {"CENTURY", 100}, {"MILLENNIUM", 1'000}}};
    const std::string_view unit = truncation_unit(field);
    for (const auto& [name, length] : kClockUnits) {
        if (name == unit)
            return interval_text(IntervalParts{v.months, v.days, v.micros - v.micros % length});
    }
    if (unit == "DAY") return interval_text(IntervalParts{v.months, v.days, 0});
    if (unit == "MONTH") return interval_text(IntervalParts{v.months, 0, 0});
    const std::int64_t years = v.months / 12;
    if (unit == "QUARTER") {
        return interval_text(IntervalParts{years * 12 + v.months % 12 / 3 * 3, 0, 0});
    }
    for (const auto& [name, length] : kYearUnits) {
        if (name == unit) return interval_text(IntervalParts{years / length * length * 12, 0, 0});
    }
    return make_error_text("unit \"" + to_lower_ascii(field) +
                           "\" not supported for type interval");
}

// date_trunc(unit, instant, zone): the instant cut on its wall clock in the named zone.
std::string truncated_in_zone(Truncator cut, const fn::TimestampParts& parts,
                              std::string_view zone_text) {
    const Result<TimeZone> zone = zone_named(trim(zone_text));
    if (!zone) return make_error_text(zone.error());
    const std::int64_t instant = fn::zoned_instant_micros_of(parts);
    const std::int64_t offset = zone->offset_at(instant - fn::kEpoch2000Micros);
    fn::TimestampParts local = fn::parts_from_micros(instant + offset * kMicrosPerSecond);
    cut(local);
    const std::int64_t wall = fn::local_micros_of(local) - fn::kEpoch2000Micros;
    return fn::format_instant(zone->utc_of_local(wall) + fn::kEpoch2000Micros);
}

std::string fn_date_trunc(const CallArgs& a) {
    const auto args = field_and_value(a, 3);
    if (!args.ok) return args.value;
    const std::string field = to_upper_ascii(trim(fn::strip_quotes(args.field)));
    const std::string_view unit = truncation_unit(field);
    const auto it = std::find_if(kTruncations.begin(), kTruncations.end(),
                                 [&](const auto& t) { return t.first == unit; });
    if (const auto time = time_text_micros(args.value)) {
        return truncated_interval(field, IntervalParts{0, 0, *time});
    }
    // An interval argument arrives in PostgreSQL's words ("1 day 10:30:00").
    if (is_interval_text(args.value)) {
        return truncated_interval(field, interval_of_text(args.value));
    }
    if (!fn::parse_timestamp_parts(args.value)) {
        if (Result<IntervalParts> interval = read_interval(args.value)) {
            return truncated_interval(field, *interval);
        }
    }
    if (it == kTruncations.end()) return unit_error(field);
    auto parts = fn::parse_timestamp_parts(args.value);
    if (!parts) return parts.error();
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() == 3) {
        const std::string zone = fn::eval_piece(a, pieces[2]);
        if (is_null_text(zone) || is_error_text(zone)) return zone;
        return truncated_in_zone(it->second, *parts, zone);
    }
    it->second(*parts);
    // A date (not a bare quoted literal, whose type is unknown) is truncated as the
    // timestamptz it casts to: midnight in the session's zone.
    const bool date = written_as_date(pieces[1], args.value);
    if (!parts->offset && !date) return fn::format_timestamp_parts(*parts);
    // A TIMESTAMPTZ is cut on its wall clock in the session's zone, whose offset at the cut
    // time may differ.
    parts->offset.reset();
    return fn::format_instant(fn::zoned_instant_micros_of(*parts));
}

// --- AGE ------------------------------------------------------------------------------------

struct AgeFields {
    std::int64_t years = 0;
    std::int64_t months = 0;
    std::int64_t days = 0;
    std::int64_t micros = 0;
};

// Field-wise difference with borrows; a negative day count borrows the length of the
// earlier date's month, as PostgreSQL does: AGE('2024-03-15', '2020-01-20') is
// 4 years 1 mon 26 days (January has 31).
AgeFields age_between(const TimestampParts& later, const TimestampParts& earlier) {
    AgeFields f;
    f.micros = ((later.hour - earlier.hour) * 3600 + (later.minute - earlier.minute) * 60 +
                (later.second - earlier.second)) *
                   kMicrosPerSecond +
               (later.micro - earlier.micro);
    f.days = later.day - earlier.day;
    f.months = later.month - earlier.month;
    f.years = later.year - earlier.year;
    if (f.micros < 0) {
        f.micros += kMicrosPerDay;
        --f.days;
    }
    if (f.days < 0) {
        f.days += month_lengths(earlier.year)[static_cast<std::size_t>(earlier.month)];
        --f.months;
    }
    if (f.months < 0) {
        f.months += 12;
        --f.years;
    }
    return f;
}

// AGE(a, b) is a minus b; AGE(a) is today's midnight minus a.
std::string fn_age(const CallArgs& a) {
    auto first = fn::parse_timestamp_parts(a.value(0));
    if (!first) return first.error();
    TimestampParts x = *first;
    TimestampParts y;
    if (a.count() > 1) {
        auto second = fn::parse_timestamp_parts(a.value(1));
        if (!second) return second.error();
        y = *second;
    } else {
        y = x;
        x = fn::clock_now();
        x.hour = x.minute = x.second = x.micro = 0;
    }
    if (fn::local_micros_of(x) >= fn::local_micros_of(y)) {
        const AgeFields f = age_between(x, y);
        return interval_text({f.years * 12 + f.months, f.days, f.micros});
    }
    const AgeFields f = age_between(y, x);
    return interval_text({-(f.years * 12 + f.months), -f.days, -f.micros});
}

// --- constructors ---------------------------------------------------------------------------

// The seconds field is a double precision, kept to the microsecond as PostgreSQL rounds it, up to
// 60 inclusive (a leap second carries into the minute). Anything else becomes -1 seconds, which
// check_time refuses.
Status read_seconds(const CallArgs& a, std::size_t i, TimestampParts& p) {
    auto v = fn::float_arg(a, i);
    if (!v) return Error{v.error()};
    const double micros = std::nearbyint(*v * 1e6);
    if (!std::isfinite(micros) || micros < 0 || micros > 60e6) {
        p.second = -1;
        return ok_status();
    }
    const auto whole = static_cast<std::int64_t>(micros);
    p.second = whole / kMicrosPerSecond;
    p.micro = whole % kMicrosPerSecond;
    if (p.second == 60 && p.minute >= 0 && p.minute < 60) {
        p.second = 0;
        p.hour += (p.minute + 1) / 60;
        p.minute = (p.minute + 1) % 60;
    }
    return ok_status();
}

// The fields of MAKE_DATE, MAKE_TIME and MAKE_TIMESTAMP from argument `first` on; fields
// not given keep their defaults.
Result<TimestampParts> read_fields(const CallArgs& a, std::size_t first, TimestampParts p) {
    constexpr std::size_t kSeconds = 5;
    std::array<std::int64_t*, kSeconds> fields = {&p.year, &p.month, &p.day, &p.hour, &p.minute};
    for (std::size_t i = 0; i < a.count() && first + i <= kSeconds; ++i) {
        if (first + i == kSeconds) {
            if (auto read = read_seconds(a, i, p); !read) return Error{read.error()};
            continue;
        }
        auto v = fn::int32_arg(a, i);
        if (!v) return Error{v.error()};
        *fields[first + i] = *v;
    }
    return p;
}

std::string fn_make_date(const CallArgs& a) {
    auto p = read_fields(a, 0, {});
    if (!p) return p.error();
    if (auto ok = fn::check_date(*p); !ok) return ok.error();
    return fn::format_date_parts(*p);
}

std::string fn_make_time(const CallArgs& a) {
    auto p = read_fields(a, 3, {});
    if (!p) return p.error();
    if (auto ok = fn::check_time(*p); !ok) return ok.error();
    return fn::format_time_parts(*p);
}

std::string fn_make_timestamp(const CallArgs& a) {
    auto p = read_fields(a, 0, {});
    if (!p) return p.error();
    if (auto ok = fn::check_date(*p); !ok) return ok.error();
    if (auto ok = fn::check_time(*p); !ok) return ok.error();
    return fn::format_timestamp_parts(*p);
}

IntervalParts interval_argument(const CallArgs& a) {
    const std::string v = a.value(0);
    return is_interval_text(v) ? interval_of_text(v) : parse_interval(v);
}

// Whole 24 hours of the time become days; the time then takes the days' sign.
void justify_hours_of(IntervalParts& p) {
    p.days += p.micros / kMicrosPerDay;
    p.micros %= kMicrosPerDay;
    if (p.days > 0 && p.micros < 0) {
        p.micros += kMicrosPerDay;
        --p.days;
    } else if (p.days < 0 && p.micros > 0) {
        p.micros -= kMicrosPerDay;
        ++p.days;
    }
}

// Whole 30 days become months; the days then take the months' sign, or the time's sign when
// `with_time` and no days are left.
void justify_days_of(IntervalParts& p, bool with_time) {
    constexpr std::int64_t kDaysPerMonth = 30;
    p.months += p.days / kDaysPerMonth;
    p.days %= kDaysPerMonth;
    const bool time_negative = with_time && p.days == 0 && p.micros < 0;
    const bool time_positive = with_time && p.days == 0 && p.micros > 0;
    if (p.months > 0 && (p.days < 0 || time_negative)) {
        p.days += kDaysPerMonth;
        --p.months;
    } else if (p.months < 0 && (p.days > 0 || time_positive)) {
        p.days -= kDaysPerMonth;
        ++p.months;
    }
}

std::string fn_justify_hours(const CallArgs& a) {
    IntervalParts p = interval_argument(a);
    justify_hours_of(p);
    return checked_interval_text(p);
}

std::string fn_justify_days(const CallArgs& a) {
    IntervalParts p = interval_argument(a);
    justify_days_of(p, false);
    return checked_interval_text(p);
}

// Hours to days, days to months, then days and time brought to the months' sign.
std::string fn_justify_interval(const CallArgs& a) {
    IntervalParts p = interval_argument(a);
    p.days += p.micros / kMicrosPerDay;
    p.micros %= kMicrosPerDay;
    justify_days_of(p, true);
    justify_hours_of(p);
    return checked_interval_text(p);
}

constexpr std::uint8_t kClock = kFnVolatile;
constexpr std::uint8_t kStrict = kFnStrict;

constexpr FunctionDef kRows[] = {
    {"NOW", 0, 0, kClock, FunctionForm::Call, &fn_now, returns("", "timestamp with time zone")},
    {"CURRENT_TIMESTAMP", 0, 0, kClock, FunctionForm::Bare, &fn_now,
     returns("", "timestamp with time zone")},
    {"CURRENT_TIMESTAMP", 0, 0, kClock, FunctionForm::Call, &fn_now,
     returns("", "timestamp with time zone")},
    {"LOCALTIMESTAMP", 0, 0, kClock, FunctionForm::Bare, &fn_local_timestamp,
     returns("", "timestamp without time zone")},
    {"LOCALTIME", 0, 0, kClock, FunctionForm::Bare, &fn_local_time,
     returns("", "time without time zone")},
    {"CURRENT_DATE", 0, 0, kClock, FunctionForm::Bare, &fn_current_date, returns("", "date")},
    {"CURRENT_DATE", 0, 0, kClock, FunctionForm::Call, &fn_current_date, returns("", "date")},
    {"CURRENT_TIME", 0, 0, kClock, FunctionForm::Bare, &fn_current_time,
     returns("", "time with time zone")},
    {"CURRENT_TIME", 0, 0, kClock, FunctionForm::Call, &fn_current_time,
     returns("", "time with time zone")},
    {"CLOCK_TIMESTAMP", 0, 0, kClock, FunctionForm::Call, &fn_clock_timestamp,
     returns("", "timestamp with time zone")},
    {"STATEMENT_TIMESTAMP", 0, 0, kClock, FunctionForm::Call, &fn_now,
     returns("", "timestamp with time zone")},
    {"TRANSACTION_TIMESTAMP", 0, 0, kClock, FunctionForm::Call, &fn_now,
     returns("", "timestamp with time zone")},
    {"EXTRACT", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_extract,
     returns("text,timestamp with time zone", "numeric")},
    {"DATE_TRUNC", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_date_trunc,
     follows("text,timestamp with time zone;text,timestamp with time zone,text",
             ResultRule::Truncated, "timestamp with time zone")},
    {"DATE_PART", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_date_part,
     returns("text,timestamp with time zone", "double precision")},
    {"AGE", 1, 2, kStrict | kClock, FunctionForm::Call, &fn_age,
     returns("timestamp with time zone,timestamp with time zone;timestamp with time zone",
             "interval")},
    {"MAKE_DATE", 1, 3, kStrict, FunctionForm::Call, &fn_make_date,
     returns("integer,integer,integer", "date")},
    {"MAKE_TIME", 1, 3, kStrict, FunctionForm::Call, &fn_make_time,
     returns("integer,integer,double precision", "time without time zone")},
    {"MAKE_TIMESTAMP", 1, 6, kStrict, FunctionForm::Call, &fn_make_timestamp,
     returns("integer,integer,integer,integer,integer,double precision",
             "timestamp without time zone")},
    {"JUSTIFY_INTERVAL", 1, 1, kStrict, FunctionForm::Call, &fn_justify_interval,
     returns("interval", "interval")},
    {"JUSTIFY_HOURS", 1, 1, kStrict, FunctionForm::Call, &fn_justify_hours,
     returns("interval", "interval")},
    {"JUSTIFY_DAYS", 1, 1, kStrict, FunctionForm::Call, &fn_justify_days,
     returns("interval", "interval")},
};

}  // namespace

std::span<const FunctionDef> datetime_functions() { return kRows; }

}  // namespace kivdb
