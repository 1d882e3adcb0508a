// Date, time and timestamp input, read field by field as PostgreSQL reads it.
#include "core/datetime_input.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/datetime_fields.h"
#include "core/named_zone.h"
#include "core/saturating_math.h"
#include "core/statement_clock.h"
#include "core/text_util.h"
#include "core/time_zone.h"

namespace kivdb {

namespace {

using namespace datetime;  // the fields and words the reader reads

// Ties Julian days to the calendar's count from 1970: day 2451545 less this is 10957, which is
// 2000-01-01.
constexpr std::int64_t kJulianOf1970 = 2'440'588;
// 10957 days of 86400 seconds, in microseconds: what separates the clock's count from 1970 and the
// time zones' count from 2000.
constexpr std::int64_t kEpoch2000Micros = 946'684'800'000'000;
// Inclusive, so displacements up to 15:59:59 either way are read.
constexpr std::int64_t kMaxZoneHours = 15;

// Why a text is refused; an unknown zone name carries the name for its message.
enum class Fail : std::uint8_t { Syntax, FieldRange, MonthDayRange, ZoneRange, UnknownZone };
// What a Step holds when a field is refused; an empty Step means reading goes on. `zone` is filled
// only for UnknownZone.
struct Refusal {
    Fail why = Fail::Syntax;
    std::string zone;
};
using Step = std::optional<Refusal>;

Refusal syntax() { return Refusal{Fail::Syntax, {}}; }
Refusal field_range() { return Refusal{Fail::FieldRange, {}}; }

// ---- Reading numbers as the C library does ---------------------------------------------------

// strtol's reading of the digits at `pos` into an int: how many were read, and whether the
// value passed the int's range.
struct IntRead {
    std::int64_t value = 0;
    // Equal to the starting position when no digit was read, which is how callers tell a missing
    // number from a zero.
    std::size_t end = 0;
    bool overflow = false;
};

IntRead read_int(std::string_view s, std::size_t pos) {
    IntRead r{0, pos, false};
    std::size_t i = pos;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // A sign without a digit after it is not consumed: `end` still points at the sign.
    if (i >= s.size() || !is_ascii_digit(s[i])) return r;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < s.size() && is_ascii_digit(s[i]); ++i) {
        // Once past the limit the magnitude stops growing, so a long run of digits cannot overflow
        // 64 bits yet still counts as out of range. The loop goes on so that `end` lies after the
        // last digit.
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (s[i] - '0');
    }
    r.end = i;
    r.value = negative ? -magnitude : magnitude;
    // The range is not symmetric: -2147483648 fits and 2147483648 does not.
    r.overflow = r.value > std::numeric_limits<std::int32_t>::max() ||
                 r.value < std::numeric_limits<std::int32_t>::min();
    return r;
}

// atoi of a run of digits: strtol's value saturated to a long, then cut to an int.
std::int64_t atoi_of(std::string_view digits) {
    std::int64_t v = 0;
    for (const char c : digits) {
        if (!is_ascii_digit(c)) break;
        // Tested before multiplying, so that v * 10 + 9 stays within 64 bits.
        if (v > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            v = std::numeric_limits<std::int64_t>::max();
            break;
        }
        v = v * 10 + (c - '0');
    }
    // Only the low 32 bits are kept: "4294967297" gives 1, and a saturated value, whose low bits
    // are all ones, gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// A fraction written from its point (".5"), as strtod reads it; nothing when no digit follows
// the point. `whole` is set when the digits run to the end of `s`.
std::optional<double> read_fraction(std::string_view s, bool& whole) {
    // Starts after the point: the caller must pass text whose first byte is that point, as it is
    // not looked at here.
    std::size_t end = 1;
    while (end < s.size() && is_ascii_digit(s[end])) ++end;
    // Set before the return for a lone point, because fractional_second accepts "." at the end of
    // a field and needs to know that nothing follows it.
    whole = end == s.size();
    if (end == 1) return std::nullopt;
    const std::string number = "0" + std::string(s.substr(0, end));
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// Rounds to the nearest microsecond, so ".9999999" becomes 1000000, a full second. That is why the
// range checks on `micro` refuse only values above kMicrosPerSecond.
std::int64_t micros_of_fraction(double fraction) {
    return static_cast<std::int64_t>(std::nearbyint(fraction * 1'000'000));
}

// A fraction of a second that must run to the end of its field; a point alone is none.
Step fractional_second(std::string_view s, std::int64_t& micro) {
    bool whole = false;
    const std::optional<double> fraction = read_fraction(s, whole);
    if (!whole) return syntax();
    micro = fraction ? micros_of_fraction(*fraction) : 0;
    return std::nullopt;
}

// ---- The reading state ----------------------------------------------------------------------

// Which fields have been read, as bits; a field read twice refuses the text.
enum Bit : int {
    kReservedBit = 0,
    kMonthBit = 1,
    kYearBit = 2,
    kDayBit = 3,
    kZoneBit = 5,
    // Set both by a daylight abbreviation and by the word "dst", so the two cannot stand in one
    // text, while a standard abbreviation followed by "dst" can.
    kDstZoneBit = 6,
    kMeridianBit = 9,
    kHourBit = 10,
    kMinuteBit = 11,
    kSecondBit = 12,
    kMilliBit = 13,
    kMicroBit = 14,
    kDayOfYearBit = 15,
    kWeekdayBit = 16,
    kEraBit = 18,
    kDstBit = 28,
};
constexpr int bit(int b) { return 1 << b; }
constexpr int kDateBits = bit(kYearBit) | bit(kMonthBit) | bit(kDayBit);
// A clock time sets all three bits at once; a labelled second without a fraction sets kSecondBit
// alone.
constexpr int kSecondBits = bit(kSecondBit) | bit(kMilliBit) | bit(kMicroBit);
constexpr int kTimeBits = bit(kHourBit) | bit(kMinuteBit) | kSecondBits;

// The fields as read so far, with a day of the year ("2024.060") still to be placed.
struct Tm : TimestampParts {
    // Counted from 1 for 1 January; validate_date turns it into month and day once the year is
    // final.
    std::int64_t day_of_year = 0;
    // The order a date's first number of one or two digits is placed by.
    DateOrder order = DateOrder::MDY;
};

// Everything carried from one field to the next. Values go into `tm` as written, and the century,
// the era, AM or PM and a named zone's offset are settled only after the last field, because the
// words that decide them may come later.
struct Reading {
    Tm tm;
    // The bits of all fields read so far; read_fields adds each field's own mask after checking
    // that the two do not overlap.
    int fmask = 0;
    // Set by a unit word or "t" and used up by the field that follows.
    int label = kNoLabel;
    bool text_month = false;
    bool julian = false;
    // The year was written with one or two digits, so validate_date has to give it a century.
    bool two_digits = false;
    bool bc = false;
    int meridian = k24Hour;
    // Seconds west of UTC, PostgreSQL's sign, as written.
    std::int64_t zone_west = 0;
    // Held until the whole date and time are known, since the zone's offset may depend on them.
    std::optional<NamedZone> named_zone;
    DateTimeSpecial special = DateTimeSpecial::None;
};

// What a number field turned out to be, when it is read run together.
enum class RunTogether : std::uint8_t { Date, Time };

// "20240229", "240229", "103000", "1030", with a fraction of a second: a date when the day is
// not yet known, else a time.
Result<RunTogether> number_field(std::string s, int fmask, int& tmask, Tm& tm, bool& two_digits) {
    // A point rules out a date: "103000.5" loses its fraction here and is read on as "103000",
    // while "20240229.5" is refused for its length.
    if (const std::size_t point = s.find('.'); point != std::string::npos) {
        bool whole = false;
        const std::optional<double> fraction =
            read_fraction(std::string_view(s).substr(point), whole);
        tm.micro = fraction ? micros_of_fraction(*fraction) : 0;
        s.resize(point);
    } else if ((fmask & kDateBits) != kDateBits && s.size() >= 6) {
        // Cut from the right, so the year takes what is left: "20240229" gives 2024, 02 and 29,
        // while "240229" gives year 24 and marks it as two digits.
        const std::size_t n = s.size();
        tmask = kDateBits;
        tm.day = atoi_of(s.substr(n - 2));
        tm.month = atoi_of(s.substr(n - 4, 2));
        tm.year = atoi_of(s.substr(0, n - 4));
        if (n - 4 == 2) two_digits = true;
        return RunTogether::Date;
    }
    if ((fmask & kTimeBits) != kTimeBits) {
        if (s.size() == 6) {
            tmask = kTimeBits;
            tm.second = atoi_of(s.substr(4));
            tm.minute = atoi_of(s.substr(2, 2));
            tm.hour = atoi_of(s.substr(0, 2));
            return RunTogether::Time;
        }
        // Four digits are hours and minutes: "1030" is 10:30:00. Five digits match no form and are
        // refused.
        if (s.size() == 4) {
            tmask = kTimeBits;
            tm.second = 0;
            tm.minute = atoi_of(s.substr(2, 2));
            tm.hour = atoi_of(s.substr(0, 2));
            return RunTogether::Time;
        }
    }
    return Error{};
}

Step number_field_step(const std::string& s, int fmask, int& tmask, Tm& tm, bool& two_digits) {
    if (!number_field(s, fmask, tmask, tm, two_digits)) return syntax();
    return std::nullopt;
}

// One number of a date, placed by what is known so far (the session's order for a first number
// of one or two digits).
Step number(std::string_view s, bool text_month, int fmask, int& tmask, Tm& tm, bool& two_digits) {
    tmask = 0;
    const IntRead r = read_int(s, 0);
    if (r.overflow) return field_range();
    if (r.end == 0) return syntax();
    if (r.end < s.size() && s[r.end] == '.') {
        // More than two digits before a point can only be a run-together time, so the date is
        // passed as known to keep number_field from reading one.
        if (r.end > 2) {
            return number_field_step(std::string(s), fmask | kDateBits, tmask, tm, two_digits);
        }
        if (Step step = fractional_second(s.substr(r.end), tm.micro)) return step;
    } else if (r.end != s.size()) {
        return syntax();
    }
    const std::int64_t val = r.value;
    const std::size_t flen = s.size();
    // With only the year known, three digits from 1 to 366 are a day of the year: "060" after
    // "2024". The month and day bits are claimed too, so no later number can fill them.
    if (flen == 3 && (fmask & kDateBits) == bit(kYearBit) && val >= 1 && val <= 366) {
        tmask = bit(kDayOfYearBit) | bit(kMonthBit) | bit(kDayBit);
        tm.day_of_year = val;
        return std::nullopt;
    }
    switch (fmask & kDateBits) {
        case 0:
            // A number of three or more characters is a year in any order. Otherwise the order
            // decides: the "04" of "04/03/2024" is the month in MDY and the day in DMY, and the
            // cases below place "03" as the other one.
            if (flen >= 3 || tm.order == DateOrder::YMD) {
                tmask = bit(kYearBit);
                tm.year = val;
            } else if (tm.order == DateOrder::DMY) {
                tmask = bit(kDayBit);
                tm.day = val;
            } else {
                tmask = bit(kMonthBit);
                tm.month = val;
            }
            break;
        case bit(kYearBit):
            tmask = bit(kMonthBit);
            tm.month = val;
            break;
        case bit(kMonthBit):
            // MON-DD-YYYY, DD-MON-YYYY and YYYY-MON-DD read in any order, YY-MON-DD in YMD.
            if (text_month && (flen >= 3 || tm.order == DateOrder::YMD)) {
                tmask = bit(kYearBit);
                tm.year = val;
            } else {
                tmask = bit(kDayBit);
                tm.day = val;
            }
            break;
        case bit(kYearBit) | bit(kMonthBit):
            tmask = bit(kDayBit);
            // Under YMD, "feb 29 2024" first takes 29 as a two-digit year. When 2024 arrives, 29
            // moves to the day and 2024 becomes the year. Only the day bit is reported, as the
            // year bit is already set.
            if (text_month && flen >= 3 && two_digits) {
                // DD-MON-YYYY: the number first read as a year was the day.
                tm.day = tm.year;
                tm.year = val;
                two_digits = false;
            } else {
                tm.day = val;
            }
            break;
        case bit(kDayBit):
            tmask = bit(kMonthBit);
            tm.month = val;
            break;
        case bit(kMonthBit) | bit(kDayBit):
            tmask = bit(kYearBit);
            tm.year = val;
            break;
        // The date is complete, so a further number can only be a run-together time.
        case kDateBits:
            return number_field_step(std::string(s), fmask, tmask, tm, two_digits);
        default:
            return syntax();
    }
    // Judged by the characters written, not by the value: "24" gets a century later, "0024" stays
    // the year 24.
    if (tmask == bit(kYearBit)) two_digits = flen <= 2;
    return std::nullopt;
}

// A date field ("2024-02-29", "29-feb-2024", "1/2/2024", "2024.060"): month names first, then
// the numbers in order.
Step date_field(std::string_view s, int fmask, int& tmask, bool& two_digits, Tm& tm) {
    tmask = 0;
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < s.size() && pieces.size() < kMaxFields) {
        while (i < s.size() && !is_alnum(s[i])) ++i;
        // The separator after a piece has been stepped over already, so "2024-02-29-" is read and
        // "2024-02-29--" is refused here.
        if (i == s.size()) return syntax();
        const std::size_t start = i;
        if (is_ascii_digit(s[i])) {
            while (i < s.size() && is_ascii_digit(s[i])) ++i;
        } else {
            while (i < s.size() && is_ascii_alpha(s[i])) ++i;
        }
        pieces.push_back(s.substr(start, i - start));
        // The byte after a piece ends it, whatever it is.
        if (i < s.size()) ++i;
    }
    bool text_month = false;
    // Two passes, so that the numbers are placed with the month already known: in "29-feb-2024"
    // the 29 then becomes the day, even under MDY, where a first number would be the month.
    std::vector<bool> done(pieces.size(), false);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (!is_ascii_alpha(pieces[k][0])) continue;
        const Token* token = find_token(pieces[k]);
        if (token != nullptr && token->word == Word::Ignore) continue;
        if (token == nullptr || token->word != Word::Month) return syntax();
        tm.month = token->value;
        text_month = true;
        if (fmask & bit(kMonthBit)) return syntax();
        // `fmask` is this function's own copy; what was read reaches the caller through `tmask`.
        fmask |= bit(kMonthBit);
        tmask |= bit(kMonthBit);
        done[k] = true;
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (done[k]) continue;
        int dmask = 0;
        if (Step step = number(pieces[k], text_month, fmask, dmask, tm, two_digits)) return step;
        if (fmask & dmask) return syntax();
        fmask |= dmask;
        tmask |= dmask;
    }
    // Year, month and day must all be present by now: "feb-2024" stops with month and year and is
    // refused. A day of the year passes because number() also sets the month and day bits for it.
    if ((fmask & ~(bit(kDayOfYearBit) | bit(kZoneBit))) != kDateBits) return syntax();
    return std::nullopt;
}

// "10:30", "10:30:45.5", and "30:45.5" read as minutes and seconds.
Step time_field(std::string_view s, int& tmask, Tm& tm) {
    // The seconds are claimed even when none are written, so "10:30" cannot be completed by a
    // later field.
    tmask = kTimeBits;
    IntRead r = read_int(s, 0);
    if (r.overflow) return field_range();
    tm.hour = r.value;
    if (r.end >= s.size() || s[r.end] != ':') return syntax();
    r = read_int(s, r.end + 1);
    if (r.overflow) return field_range();
    tm.minute = r.value;
    tm.second = 0;
    tm.micro = 0;
    if (r.end == s.size()) {
        // hours and minutes
    } else if (s[r.end] == '.') {
        if (Step step = fractional_second(s.substr(r.end), tm.micro)) return step;
        // A point after the second number shifts everything down one unit: "30:45.5" was read as
        // hour 30 and minute 45 and becomes 00:30:45.5.
        tm.second = tm.minute;
        tm.minute = tm.hour;
        tm.hour = 0;
    } else if (s[r.end] == ':') {
        r = read_int(s, r.end + 1);
        if (r.overflow) return field_range();
        tm.second = r.value;
        if (r.end < s.size()) {
            if (s[r.end] != '.') return syntax();
            if (Step step = fractional_second(s.substr(r.end), tm.micro)) return step;
        }
    } else {
        return syntax();
    }
    // Second 60 is allowed. The hour is not checked here: time_overflows does that, for a TIME
    // text only after AM or PM has been applied.
    if (tm.minute > 59 || tm.second > 60 || tm.micro > kMicrosPerSecond) return field_range();
    return std::nullopt;
}

bool time_overflows(const Tm& tm) {
    if (tm.hour > 24 || tm.minute >= 60 || tm.second > 60 || tm.micro > kMicrosPerSecond) {
        return true;
    }
    // The end of the day itself is accepted: "24:00:00" and "23:59:60" both come to exactly one
    // day, and a microsecond more is refused.
    return ((tm.hour * 60 + tm.minute) * 60 + tm.second) * kMicrosPerSecond + tm.micro >
           kMicrosPerDay;
}

// "+05", "-0530", "+05:30:15": seconds west of UTC, PostgreSQL's sign.
Step numeric_zone(std::string_view s, std::int64_t& west) {
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return syntax();
    const Refusal range{Fail::ZoneRange, {}};
    IntRead r = read_int(s, 1);
    if (r.overflow) return range;
    std::int64_t hour = r.value;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    if (r.end < s.size() && s[r.end] == ':') {
        r = read_int(s, r.end + 1);
        if (r.overflow) return range;
        minute = r.value;
        if (r.end < s.size() && s[r.end] == ':') {
            r = read_int(s, r.end + 1);
            if (r.overflow) return range;
            second = r.value;
        }
    } else if (r.end == s.size() && s.size() > 3) {
        minute = hour % 100;
        hour /= 100;
    }
    // The negative checks matter because read_int takes a sign after a colon: "+05:-30" is refused
    // as out of range.
    if (hour < 0 || hour > kMaxZoneHours || minute < 0 || minute >= 60 || second < 0 ||
        second >= 60) {
        return range;
    }
    const std::int64_t east = (hour * 60 + minute) * 60 + second;
    // "+05:30" is 19800 seconds east and is stored as -19800.
    west = s[0] == '-' ? east : -east;
    if (r.end != s.size()) return syntax();
    return std::nullopt;
}

std::int64_t julian_of(std::int64_t year, std::int64_t month, std::int64_t day) {
    return days_from_civil(year, static_cast<std::uint32_t>(month),
                           static_cast<std::uint32_t>(day)) +
           kJulianOf1970;
}

// Replaces year, month and day and leaves the clock alone. The year is astronomical, with 0
// standing for 1 BC, so it must not go through the era correction again.
void set_julian(Tm& tm, std::int64_t julian) {
    const CivilDate d = civil_from_days(julian - kJulianOf1970);
    tm.year = d.year;
    tm.month = d.month;
    tm.day = d.day;
}

// The years, months and days read, checked and completed once every field is read.
Step validate_date(const Reading& r, Tm& tm) {
    // The year is settled first, because the day of the year and the length of February both
    // depend on it.
    const int fmask = r.fmask;
    if (fmask & bit(kYearBit)) {
        if (r.julian) {
            // the year of a Julian day is already astronomical
        } else if (r.bc) {
            if (tm.year <= 0) return field_range();
            // Turns an era year into an astronomical one: 1 BC becomes 0 and 44 BC becomes -43.
            tm.year = -(tm.year - 1);
        } else if (r.two_digits) {
            if (tm.year < 0) return field_range();
            // Two-digit years fall between 1970 and 2069: "69" is 2069 and "70" is 1970.
            if (tm.year < 70) {
                tm.year += 2000;
            } else if (tm.year < 100) {
                tm.year += 1900;
            }
        } else if (tm.year <= 0) {
            return field_range();
        }
    }
    // Counts on from 1 January: for "2024.060" that is 59 days later, 29 February. The checks
    // below then run on the month and day set here.
    if (fmask & bit(kDayOfYearBit)) set_julian(tm, julian_of(tm.year, 1, 1) + tm.day_of_year - 1);
    const Refusal month_day{Fail::MonthDayRange, {}};
    if ((fmask & bit(kMonthBit)) && (tm.month < 1 || tm.month > 12)) return month_day;
    if ((fmask & bit(kDayBit)) && (tm.day < 1 || tm.day > 31)) return month_day;
    // The month was checked against 1 to 12 above, which keeps this index in range; the lengths
    // are indexed by the month's own number. This is what refuses 30 February.
    if ((fmask & kDateBits) == kDateBits &&
        tm.day > month_lengths(tm.year)[static_cast<std::size_t>(tm.month)]) {
        return field_range();
    }
    return std::nullopt;
}

// The statement's instant as the session's wall clock, and that clock's zone (seconds west).
Tm now_in_session(std::int64_t& west) {
    // The pinned instant is preferred, so "now" and "today" agree throughout a statement that has
    // one; the wall clock serves only when none is pinned.
    const std::int64_t utc = pinned_statement_micros().value_or(wall_clock_micros());
    const std::int64_t east = session_time_zone().offset_at(utc - kEpoch2000Micros);
    west = -east;
    const std::int64_t local = utc + east * kMicrosPerSecond;
    std::int64_t days = local / kMicrosPerDay;
    std::int64_t rest = local % kMicrosPerDay;
    // Division truncates towards zero, so an instant before 1970 would give a negative time of
    // day; borrowing a day brings it back into range.
    if (rest < 0) {
        rest += kMicrosPerDay;
        --days;
    }
    const CivilDate d = civil_from_days(days);
    Tm tm;
    tm.year = d.year;
    tm.month = d.month;
    tm.day = d.day;
    tm.hour = rest / (3600 * kMicrosPerSecond);
    tm.minute = rest / (60 * kMicrosPerSecond) % 60;
    tm.second = rest / kMicrosPerSecond % 60;
    tm.micro = rest % kMicrosPerSecond;
    return tm;
}

void set_day_from_now(Tm& tm, std::int64_t shift) {
    std::int64_t west = 0;
    const Tm now = now_in_session(west);
    // Shifting the Julian day carries over month and year ends: "tomorrow" on 2024-02-29 is
    // 2024-03-01.
    set_julian(tm, julian_of(now.year, now.month, now.day) + shift);
}

// A zone name written after the day, as the reader looks it up.
Step named_zone(const std::string& name, Reading& r, int& tmask) {
    std::optional<NamedZone> zone = zone_named_in_text(name);
    if (!zone) return Refusal{Fail::UnknownZone, name};
    // Only the zone is kept here; finish_datetime or finish_time works out its offset from the
    // complete local time.
    r.named_zone = *zone;
    tmask = bit(kZoneBit);
    return std::nullopt;
}

// A number after a label ("y2001", "j2451545", "t103000").
Step labelled_number(const Field& f, Reading& r, int& tmask) {
    Tm& tm = r.tm;
    const IntRead read = read_int(f.text, 0);
    if (read.overflow) return field_range();
    const bool fraction = read.end < f.text.size() && f.text[read.end] == '.';
    if (fraction) {
        // Only Julian days, run-together times and seconds may have a fraction; "h10.5" is
        // refused.
        if (r.label != kJulian && r.label != kTime && r.label != kSecond) return syntax();
    } else if (read.end != f.text.size()) {
        return syntax();
    }
    const std::int64_t value = read.value;
    // The labels that set one field each.
    struct Plain {
        int label;
        std::int64_t Tm::*field;
        int bit_of;
    };
    // Months are left out because "m" can also mean minutes, which the switch below decides from
    // what has been read.
    static constexpr Plain kPlain[] = {{kYear, &Tm::year, kYearBit},
                                       {kDay, &Tm::day, kDayBit},
                                       {kHour, &Tm::hour, kHourBit},
                                       {kMinute, &Tm::minute, kMinuteBit}};
    for (const Plain& plain : kPlain) {
        if (plain.label != r.label) continue;
        tm.*plain.field = value;
        tmask = bit(plain.bit_of);
        r.label = kNoLabel;
        r.special = DateTimeSpecial::None;
        return std::nullopt;
    }
    switch (r.label) {
        case kMonth:
            // After a month and an hour, "m" counts minutes.
            if ((r.fmask & bit(kMonthBit)) && (r.fmask & bit(kHourBit))) {
                tm.minute = value;
                tmask = bit(kMinuteBit);
            } else {
                tm.month = value;
                tmask = bit(kMonthBit);
            }
            break;
        case kSecond:
            tm.second = value;
            tmask = bit(kSecondBit);
            if (fraction) {
                if (Step step =
                        fractional_second(std::string_view(f.text).substr(read.end), tm.micro))
                    return step;
                // With a fraction the milli- and microsecond bits are claimed as well.
                tmask = kSecondBits;
            }
            break;
        case kJulian: {
            tmask = kDateBits;
            set_julian(tm, value);
            r.julian = true;
            if (fraction) {
                bool whole = false;
                const std::optional<double> part =
                    read_fraction(std::string_view(f.text).substr(read.end), whole);
                // A Julian day needs digits after its point, unlike a second, where a point alone
                // is read as no fraction.
                if (!part || !whole) return syntax();
                // The fraction is counted from midnight and split unit by unit: "j2451545.5" gives
                // 43200000000 microseconds, which is 12:00 on 2000-01-01.
                auto micros = static_cast<std::int64_t>(*part * static_cast<double>(kMicrosPerDay));
                tm.hour = micros / (3600 * kMicrosPerSecond);
                micros -= tm.hour * 3600 * kMicrosPerSecond;
                tm.minute = micros / (60 * kMicrosPerSecond);
                micros -= tm.minute * 60 * kMicrosPerSecond;
                tm.second = micros / kMicrosPerSecond;
                tm.micro = micros - tm.second * kMicrosPerSecond;
                tmask |= kTimeBits;
            }
            break;
        }
        case kTime: {
            // Passing the date as known makes number_field read the digits as a time, even if they
            // would also fit a date.
            const Result<RunTogether> kind =
                number_field(f.text, r.fmask | kDateBits, tmask, tm, r.two_digits);
            if (!kind) return syntax();
            if (tmask != kTimeBits) return syntax();
            break;
        }
        default:
            return syntax();
    }
    r.label = kNoLabel;
    r.special = DateTimeSpecial::None;
    return std::nullopt;
}

// A Julian day with its zone run into it: "j2451545-08".
Step julian_with_zone(const Field& f, Reading& r, int& tmask) {
    const IntRead read = read_int(f.text, 0);
    if (read.overflow || read.value < 0) return field_range();
    set_julian(r.tm, read.value);
    r.julian = true;
    if (Step step = numeric_zone(std::string_view(f.text).substr(read.end), r.zone_west))
        return step;
    // The time counts as read as well, so a clock time elsewhere in the same text is refused as a
    // duplicate.
    tmask = kDateBits | kTimeBits | bit(kZoneBit);
    r.label = kNoLabel;
    return std::nullopt;
}

// A zone run into a time after the day is known: "103000-05". Before a TIMESTAMP's year its
// digits read as a date, which the day read already refuses; a TIME text has no day to fill.
Step run_together_time_and_zone(const Field& f, bool time_only, Reading& r, int& tmask) {
    if ((r.fmask & kTimeBits) == kTimeBits) return syntax();
    // Only a minus needs this: cut_fields ends a run of digits at a plus, so "103000+05" arrives
    // as a number and a zone, but keeps "103000-05" whole.
    const std::size_t dash = f.text.find('-');
    if (dash == std::string::npos) return syntax();
    if (Step step = numeric_zone(std::string_view(f.text).substr(dash), r.zone_west)) return step;
    // A TIME text has no date, so it is passed as known; otherwise the six digits would be read as
    // year, month and day.
    const int known = time_only ? r.fmask | kDateBits : r.fmask;
    if (!number_field(f.text.substr(0, dash), known, tmask, r.tm, r.two_digits)) {
        return syntax();
    }
    tmask |= bit(kZoneBit);
    return std::nullopt;
}

// A word: a zone abbreviation first, then the reader's own words, then a zone name.
Step word_field(const Field& f, std::size_t index, const std::vector<Field>& fields,
                DateTimeInput input, Reading& r, int& tmask, bool& skip) {
    if (std::optional<ZoneAbbreviation> abbreviated = zone_abbreviation(f.text)) {
        tmask = abbreviated->daylight ? bit(kDstZoneBit) | bit(kZoneBit) : bit(kZoneBit);
        // An abbreviation's offset is taken at the start of 2000, not at the date read, and turned
        // from east to west.
        r.zone_west = -abbreviated->zone.offset_at(0);
        return std::nullopt;
    }
    const Token* token = find_token(f.text);
    if (token == nullptr) {
        // A signed word must be one of the table's, such as "-infinity"; it is never tried as a
        // zone name.
        if (f.type == FieldType::Special) return syntax();
        std::optional<NamedZone> zone = zone_named_in_text(f.text);
        if (!zone) return syntax();
        r.named_zone = *zone;
        tmask = bit(kZoneBit);
        return std::nullopt;
    }
    const bool time_only = input == DateTimeInput::Time;
    switch (token->word) {
        case Word::Ignore:
            // "at" and "on" fill nothing, so read_fields passes over them without touching the
            // mask.
            skip = true;
            return std::nullopt;
        case Word::Reserved:
            // Kept by "epoch" and the infinities, so two of them cannot stand together; the other
            // reserved words replace it with the bits they fill.
            tmask = bit(kReservedBit);
            if (time_only) {
                if (token->value == kNow) {
                    // No zone bit is set, so finish_time adds the session's offset for today.
                    tmask = kTimeBits;
                    std::int64_t west = 0;
                    const Tm now = now_in_session(west);
                    r.tm.hour = now.hour;
                    r.tm.minute = now.minute;
                    r.tm.second = now.second;
                    r.tm.micro = now.micro;
                    return std::nullopt;
                }
                if (token->value != kZulu) return syntax();
                tmask = kTimeBits | bit(kZoneBit);
                r.tm.hour = r.tm.minute = r.tm.second = 0;
                return std::nullopt;
            }
            switch (token->value) {
                case kNow:
                    tmask = kDateBits | kTimeBits | bit(kZoneBit);
                    r.special = DateTimeSpecial::None;
                    // Replaces the whole Tm, its order included. The date bits set here leave no
                    // later number for that order to place.
                    r.tm = now_in_session(r.zone_west);
                    return std::nullopt;
                case kToday:
                case kTomorrow:
                case kYesterday:
                    // Only the date is claimed, so a time may follow: "tomorrow 10:30".
                    tmask = kDateBits;
                    r.special = DateTimeSpecial::None;
                    set_day_from_now(r.tm, token->value == kToday      ? 0
                                           : token->value == kTomorrow ? 1
                                                                       : -1);
                    return std::nullopt;
                case kZulu:
                    tmask = kTimeBits | bit(kZoneBit);
                    r.special = DateTimeSpecial::None;
                    r.tm.hour = r.tm.minute = r.tm.second = 0;
                    r.zone_west = 0;
                    return std::nullopt;
                case kEpoch:
                    // No date is filled in; finish_datetime returns for a special value before it
                    // asks for one.
                    r.special = DateTimeSpecial::Epoch;
                    return std::nullopt;
                case kLate:
                    r.special = DateTimeSpecial::Infinity;
                    return std::nullopt;
                default:
                    r.special = DateTimeSpecial::MinusInfinity;
                    return std::nullopt;
            }
        case Word::Month:
            if (time_only) return syntax();
            tmask = bit(kMonthBit);
            // In "29 Feb 2024" under MDY, 29 was first taken for the month. The month's name shows
            // it was the day, so it moves there, and only the day bit is reported because the
            // month bit is already set.
            if ((r.fmask & bit(kMonthBit)) && !r.text_month && !(r.fmask & bit(kDayBit)) &&
                r.tm.month >= 1 && r.tm.month <= 31) {
                r.tm.day = r.tm.month;
                tmask = bit(kDayBit);
            }
            r.text_month = true;
            r.tm.month = token->value;
            return std::nullopt;
        case Word::Dst:
            tmask = bit(kDstBit) | bit(kDstZoneBit);
            // One hour further east: after a zone at +01, -3600 becomes -7200, which is +02.
            r.zone_west -= token->value;
            return std::nullopt;
        case Word::Meridian:
            tmask = bit(kMeridianBit);
            r.meridian = token->value;
            return std::nullopt;
        case Word::Era:
            tmask = bit(kEraBit);
            // Only noted here, because the year it applies to may not have been read yet.
            r.bc = token->value == 1;
            return std::nullopt;
        case Word::Weekday:
            if (time_only) return syntax();
            // The name is not compared with the date's real weekday; the bit only keeps a second
            // one out.
            tmask = bit(kWeekdayBit);
            return std::nullopt;
        case Word::Units:
            tmask = 0;
            r.label = token->value;
            return std::nullopt;
        case Word::IsoTime: {
            tmask = 0;
            // "t" separates a date from its time, so outside a TIME text the date must already be
            // whole.
            if (!time_only && (r.fmask & kDateBits) != kDateBits) return syntax();
            const bool next_fits =
                index + 1 < fields.size() && (fields[index + 1].type == FieldType::Number ||
                                              fields[index + 1].type == FieldType::Time ||
                                              fields[index + 1].type == FieldType::Date);
            if (!next_fits) return syntax();
            r.label = token->value;
            return std::nullopt;
        }
    }
    return syntax();
}

// A signed offset alone in its field: "+05:30", "-0800".
Step zone_field(const Field& f, Reading& r, int& tmask) {
    if (Step step = numeric_zone(f.text, r.zone_west)) return step;
    tmask = bit(kZoneBit);
    return std::nullopt;
}

// A field of digits: a labelled value, a date with points, a run-together date or time, or one
// number of a date. A TIME text (`time_only`) has no day to fill: a date is read only from its
// first field when its last is a date too, and its numbers are times.
Step number_of_fields(const std::vector<Field>& fields, std::size_t i, bool time_only, Reading& r,
                      int& tmask) {
    const Field& f = fields[i];
    // A label comes first because it overrides what the digits would otherwise look like.
    if (r.label != kNoLabel) return labelled_number(f, r, tmask);
    const std::size_t flen = f.text.size();
    const std::size_t point = f.text.find('.');
    const int known = time_only ? r.fmask | kDateBits : r.fmask;
    if (point != std::string::npos) {
        // Without any part of a date yet, "2024.060" is read as year and day of the year; once
        // some part is known, a point marks a fraction of a second.
        const bool date_first =
            time_only ? i == 0 && fields.size() >= 2 && fields.back().type == FieldType::Date
                      : !(r.fmask & kDateBits);
        if (date_first) return date_field(f.text, r.fmask, tmask, r.two_digits, r.tm);
        if (point > 2) return number_field_step(f.text, known, tmask, r.tm, r.two_digits);
        if (time_only) return syntax();
    }
    // Four digits of a TIME text still become a time: number() gets the date as known and passes
    // "1030" on to number_field.
    const bool run_together =
        time_only ? flen > 4 : flen >= 6 && (!(r.fmask & kDateBits) || !(r.fmask & kTimeBits));
    if (run_together) return number_field_step(f.text, known, tmask, r.tm, r.two_digits);
    return number(f.text, r.text_month, known, tmask, r.tm, r.two_digits);
}

// One field of a DATE, TIMESTAMP or TIMESTAMPTZ text.
Step datetime_field(const std::vector<Field>& fields, std::size_t i, DateTimeInput input,
                    Reading& r, int& tmask, bool& skip) {
    const Field& f = fields[i];
    Tm& tm = r.tm;
    switch (f.type) {
        case FieldType::Date:
            if (r.label == kJulian) return julian_with_zone(f, r, tmask);
            // With month and day known, a field shaped like a date is either a time with a zone
            // run into it or a zone name; its first byte tells which.
            if (r.label != kNoLabel ||
                (r.fmask & (bit(kMonthBit) | bit(kDayBit))) == (bit(kMonthBit) | bit(kDayBit))) {
                if (is_ascii_digit(f.text[0]) || r.label != kNoLabel) {
                    if (r.label != kNoLabel) {
                        if (r.label != kTime) return syntax();
                        r.label = kNoLabel;
                    }
                    return run_together_time_and_zone(f, false, r, tmask);
                }
                return named_zone(f.text, r, tmask);
            }
            return date_field(f.text, r.fmask, tmask, r.two_digits, tm);
        case FieldType::Time:
            if (r.label != kNoLabel) {
                if (r.label != kTime) return syntax();
                r.label = kNoLabel;
            }
            if (Step step = time_field(f.text, tmask, tm)) return step;
            // For these types the check runs on the hour as written, before AM or PM is applied.
            if (time_overflows(tm)) return field_range();
            return std::nullopt;
        case FieldType::Zone:
            return zone_field(f, r, tmask);
        case FieldType::Number:
            return number_of_fields(fields, i, false, r, tmask);
        case FieldType::String:
        case FieldType::Special:
            return word_field(f, i, fields, input, r, tmask, skip);
    }
    return syntax();
}

// One field of a TIME text: a day only before a time, numbers read as times.
Step time_only_field(const std::vector<Field>& fields, std::size_t i, Reading& r, int& tmask,
                     bool& skip) {
    const Field& f = fields[i];
    const std::size_t nf = fields.size();
    Tm& tm = r.tm;
    switch (f.type) {
        case FieldType::Date:
            // In a TIME text a date is accepted only as the first field, with a time right after
            // it or another date-shaped field at the end: "2024-02-29 10:30".
            if (i == 0 && nf >= 2 &&
                (fields[nf - 1].type == FieldType::Date || fields[1].type == FieldType::Time)) {
                return date_field(f.text, r.fmask, tmask, r.two_digits, tm);
            }
            if (is_ascii_digit(f.text[0])) return run_together_time_and_zone(f, true, r, tmask);
            return named_zone(f.text, r, tmask);
        case FieldType::Time:
            return time_field(f.text, tmask, tm);
        case FieldType::Zone:
            return zone_field(f, r, tmask);
        case FieldType::Number:
            return number_of_fields(fields, i, true, r, tmask);
        case FieldType::String:
        case FieldType::Special:
            return word_field(f, i, fields, DateTimeInput::Time, r, tmask, skip);
    }
    return syntax();
}

Step apply_meridian(Tm& tm, int meridian) {
    // With AM or PM the hour may not pass 12, so "13:00 pm" is refused. 12 AM becomes 0, 12 PM
    // stays 12 and 1 PM becomes 13.
    if (meridian != k24Hour && tm.hour > 12) return field_range();
    if (meridian == kAm && tm.hour == 12) {
        tm.hour = 0;
    } else if (meridian == kPm && tm.hour != 12) {
        tm.hour += 12;
    }
    return std::nullopt;
}

// Saturated: a year or an hour far past any timestamp's range (the caller refuses it) still
// names a wall clock to look its zone up at.
std::int64_t local_micros_since_2000(const Tm& tm) {
    // The month and day must have passed validate_date, as they are cast to unsigned here.
    const std::int64_t days = days_from_civil(tm.year, static_cast<std::uint32_t>(tm.month),
                                              static_cast<std::uint32_t>(tm.day));
    const std::int64_t seconds = (tm.hour * 60 + tm.minute) * 60 + tm.second;
    const std::int64_t clock =
        saturating_add(saturating_mul(seconds, kMicrosPerSecond), tm.micro - kEpoch2000Micros);
    return saturating_add(saturating_mul(days, kMicrosPerDay), clock);
}

// What every DATE, TIMESTAMP and TIMESTAMPTZ text must hold once its fields are read.
Step finish_datetime(Reading& r) {
    if (Step step = validate_date(r, r.tm)) return step;
    if (Step step = apply_meridian(r.tm, r.meridian)) return step;
    // Infinity and epoch stand without a date, so the checks below do not apply to them.
    if (r.special != DateTimeSpecial::None) return std::nullopt;
    if ((r.fmask & kDateBits) != kDateBits) return syntax();
    if (r.named_zone) {
        if (r.fmask & bit(kDstBit)) return syntax();
        // Must follow the century, era and AM or PM steps: the zone is looked up at the final
        // local time, which decides between its summer and winter offsets.
        r.zone_west = -r.named_zone->zone.offset_of_local(local_micros_since_2000(r.tm));
    } else if (!(r.fmask & bit(kZoneBit)) && (r.fmask & bit(kDstBit))) {
        return syntax();
    }
    return std::nullopt;
}

// The session zone's offset (seconds west) at the time read, on the day written or else today,
// as time with time zone input takes it.
std::int64_t session_west_on_day(const Reading& r) {
    // Works on a copy, so that today's date, filled in for the lookup, does not end up in the
    // result.
    Tm day = r.tm;
    if ((r.fmask & kDateBits) == 0) {
        std::int64_t west = 0;
        const Tm today = now_in_session(west);
        day.year = today.year;
        day.month = today.month;
        day.day = today.day;
    }
    return -session_time_zone().offset_of_local(local_micros_since_2000(day));
}

Step finish_time(Reading& r) {
    if (Step step = validate_date(r, r.tm)) return step;
    if (Step step = apply_meridian(r.tm, r.meridian)) return step;
    // Runs after AM or PM, so it judges the final hour: "12:30 am" counts as 00:30.
    if (time_overflows(r.tm)) return field_range();
    if ((r.fmask & kTimeBits) != kTimeBits) return syntax();
    if (r.named_zone) {
        if (r.fmask & bit(kDstBit)) return syntax();
        // A zone whose offset changes with the date needs a whole date to be looked up at; one
        // marked fixed does not.
        if (!r.named_zone->fixed && (r.fmask & kDateBits) != kDateBits) return syntax();
        r.zone_west = -r.named_zone->zone.offset_of_local(local_micros_since_2000(r.tm));
    } else if (!(r.fmask & bit(kZoneBit))) {
        if (r.fmask & bit(kDstBit)) return syntax();
        // The session's zone is read at the day written, which must then be whole.
        if ((r.fmask & kDateBits) != 0 && (r.fmask & kDateBits) != kDateBits) return syntax();
        r.zone_west = session_west_on_day(r);
    }
    return std::nullopt;
}

Step read_fields(const std::vector<Field>& fields, DateTimeInput input, Reading& r) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        int tmask = 0;
        bool skip = false;
        const Step step = input == DateTimeInput::Time
                              ? time_only_field(fields, i, r, tmask, skip)
                              : datetime_field(fields, i, input, r, tmask, skip);
        if (step) return step;
        if (skip) continue;
        // Refuses whatever fills a part twice, such as "10:30 11:30", before the mask is merged.
        if (tmask & r.fmask) return syntax();
        r.fmask |= tmask;
    }
    // The finishing steps need the complete mask, so they run only after the last field.
    return input == DateTimeInput::Time ? finish_time(r) : finish_datetime(r);
}

std::string_view type_name(DateTimeInput input) {
    switch (input) {
        case DateTimeInput::Date:
            return "date";
        case DateTimeInput::Timestamp:
            return "timestamp";
        case DateTimeInput::TimestampTz:
            return "timestamp with time zone";
        case DateTimeInput::Time:
            return "time";
    }
    return "timestamp";
}

Error refusal_error(const Refusal& refusal, std::string_view text, DateTimeInput input) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    switch (refusal.why) {
        case Fail::FieldRange:
        case Fail::MonthDayRange:
            // Both range failures give the same message; they stay apart only in Fail.
            return Error{"date/time field value out of range: " + quoted};
        case Fail::ZoneRange:
            return Error{"time zone displacement out of range: " + quoted};
        case Fail::UnknownZone:
            // Names just the zone, not the whole text, and shows it in lower case, as cut_fields
            // left it.
            return Error{"time zone \"" + refusal.zone + "\" not recognized"};
        case Fail::Syntax:
            break;
    }
    return Error{"invalid input syntax for type " + std::string(type_name(input)) + ": " + quoted};
}

}  // namespace

Result<DateTimeFields> read_datetime(std::string_view text, DateTimeInput input) {
    return read_datetime(text, input, session_date_style().order);
}

Result<DateTimeFields> read_datetime(std::string_view text, DateTimeInput input, DateOrder order) {
    // PostgreSQL's work buffer: a timestamp's has room for the fields' terminators too.
    const bool timestamp = input == DateTimeInput::Timestamp || input == DateTimeInput::TimestampTz;
    // 152 bytes for the timestamp types and 128 for DATE and TIME, so a long text can be accepted
    // by one type and refused by another.
    const std::size_t room = timestamp ? 128 + kMaxFields - 1 : 128;
    Result<std::vector<Field>> fields = cut_fields(text, room);
    if (!fields) return refusal_error(syntax(), text, input);
    Reading r;
    // Must be set before any field is read, as number() consults it for the first number of a
    // date.
    r.tm.order = order;
    if (Step step = read_fields(*fields, input, r)) return refusal_error(*step, text, input);
    DateTimeFields out{r.tm, r.special};
    // The offset is filled only when the text gave a zone, or for TIME, where finish_time has
    // already put in the session's. Otherwise it stays as it was initialised, so a caller can tell
    // that no zone was written.
    if (r.fmask & bit(kZoneBit) || r.named_zone || input == DateTimeInput::Time) {
        // Back from seconds west to seconds east of UTC.
        out.parts.offset = -r.zone_west;
    }
    return out;
}

}  // namespace kivdb
