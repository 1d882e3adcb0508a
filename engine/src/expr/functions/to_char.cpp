// TO_CHAR of dates and numbers, TO_DATE and TO_TIMESTAMP. Date patterns are read left to
// right, longest first, so "MM" inside "MMDD" and the "Mon" of "Month" never collide.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/date_codec.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/time_zone.h"
#include "expr/datetime_core.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/decimal_text.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::TimestampParts;

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// --- dates ----------------------------------------------------------------------------------

std::string padded(std::int64_t n, int width, bool fill_mode) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", fill_mode ? 0 : width, static_cast<long long>(n));
    return buf;
}

// A field of the clock: two digits, after the sign of a negative interval's ("-04").
std::string clock_field(std::int64_t n, bool fill_mode) {
    return padded(n, n < 0 ? 3 : 2, fill_mode);
}

// A name in the letter case of its pattern ("MONTH", "Month", "month"); full names are
// blank-padded to nine characters unless FM is in force.
std::string cased_name(std::string_view name, std::string_view pattern, bool pad, bool fill_mode) {
    std::string out(name);
    if (is_ascii_alpha(pattern[0]) && pattern[0] >= 'A' && pattern[0] <= 'Z' &&
        pattern.size() > 1 && pattern[1] >= 'A' && pattern[1] <= 'Z') {
        out = to_upper_ascii(out);
    } else if (pattern[0] >= 'a' && pattern[0] <= 'z') {
        out = to_lower_ascii(out);
    }
    if (pad && !fill_mode && out.size() < 9) out.append(9 - out.size(), ' ');
    return out;
}

using PatternWriter = std::string (*)(const TimestampParts&, std::string_view pattern, bool fm);

struct DatePattern {
    std::string_view text;
    PatternWriter write;
};

std::int64_t hour12(const TimestampParts& p) { return p.hour % 12 == 0 ? 12 : p.hour % 12; }

std::string meridiem(const TimestampParts& p, std::string_view pattern) {
    const bool pm = p.hour >= 12;
    const bool lower = pattern[0] >= 'a' && pattern[0] <= 'z';
    return lower ? (pm ? "pm" : "am") : (pm ? "PM" : "AM");
}

// The zone fields of a TIMESTAMPTZ, in the session's zone: its abbreviation there ("CEST"; a
// timestamp without zone has none), and its offset ("+05:30"; a timestamp without zone +00).
std::string zone_abbreviation(const TimestampParts& p, std::string_view pattern) {
    if (!p.offset) return {};
    const std::string name =
        session_time_zone().abbreviation_at(fn::instant_micros_of(p) - fn::kEpoch2000Micros);
    return pattern[0] >= 'a' && pattern[0] <= 'z' ? to_lower_ascii(name) : name;
}

std::string offset_hours(const TimestampParts& p) {
    const std::int64_t offset = p.offset.value_or(0);
    return (offset < 0 ? "-" : "+") + padded((offset < 0 ? -offset : offset) / 3'600, 2, false);
}

std::string offset_minutes(const TimestampParts& p) {
    const std::int64_t offset = p.offset.value_or(0);
    return padded((offset < 0 ? -offset : offset) / 60 % 60, 2, false);
}

// 1 for Sunday .. 7 for Saturday, and ISO's 1 for Monday .. 7 for Sunday.
std::int64_t day_of_week(const TimestampParts& p) { return fn::weekday_of(p) + 1; }
std::int64_t iso_day_of_week(const TimestampParts& p) {
    const std::int64_t d = fn::weekday_of(p);
    return d == 0 ? 7 : d;
}

// Longest patterns first: the scan takes the first that matches at each position, in any
// letter case (names follow the case of the pattern). The single letters come last, after
// every longer pattern they begin.
constexpr std::array<DatePattern, 32> kDatePatterns = {{
    {"MONTH",
     [](const TimestampParts& p, std::string_view t, bool fm) {
         return cased_name(kMonths[static_cast<std::size_t>(p.month - 1)], t, true, fm);
     }},
    {"HH24",
     [](const TimestampParts& p, std::string_view, bool fm) { return clock_field(p.hour, fm); }},
    {"HH12",
     [](const TimestampParts& p, std::string_view, bool fm) { return clock_field(hour12(p), fm); }},
    {"YYYY",
     [](const TimestampParts& p, std::string_view, bool fm) { return padded(p.year, 4, fm); }},
    {"IYYY", [](const TimestampParts& p, std::string_view,
                bool fm) { return padded(fn::iso_year(p), 4, fm); }},
    {"A.M.",
     [](const TimestampParts& p, std::string_view t, bool) {
         const std::string m = meridiem(p, t);
         return std::string{m[0], '.', m[1], '.'};
     }},
    {"P.M.",
     [](const TimestampParts& p, std::string_view t, bool) {
         const std::string m = meridiem(p, t);
         return std::string{m[0], '.', m[1], '.'};
     }},
    {"DAY",
     [](const TimestampParts& p, std::string_view t, bool fm) {
         return cased_name(kDays[static_cast<std::size_t>(fn::weekday_of(p))], t, true, fm);
     }},
    {"MON",
     [](const TimestampParts& p, std::string_view t, bool fm) {
         return cased_name(kMonths[static_cast<std::size_t>(p.month - 1)].substr(0, 3), t, false,
                           fm);
     }},
    {"DDD", [](const TimestampParts& p, std::string_view,
               bool fm) { return padded(fn::day_of_year(p), 3, fm); }},
    {"YY", [](const TimestampParts& p, std::string_view,
              bool fm) { return padded((p.year % 100 + 100) % 100, 2, fm); }},
    {"MM",
     [](const TimestampParts& p, std::string_view, bool fm) { return padded(p.month, 2, fm); }},
    {"DD", [](const TimestampParts& p, std::string_view, bool fm) { return padded(p.day, 2, fm); }},
    {"DY",
     [](const TimestampParts& p, std::string_view t, bool fm) {
         return cased_name(kDays[static_cast<std::size_t>(fn::weekday_of(p))].substr(0, 3), t,
                           false, fm);
     }},
    {"HH",
     [](const TimestampParts& p, std::string_view, bool fm) { return clock_field(hour12(p), fm); }},
    {"MI",
     [](const TimestampParts& p, std::string_view, bool fm) { return clock_field(p.minute, fm); }},
    {"SS",
     [](const TimestampParts& p, std::string_view, bool fm) { return clock_field(p.second, fm); }},
    {"MS", [](const TimestampParts& p, std::string_view,
              bool fm) { return padded(p.micro / 1000, 3, fm); }},
    {"US",
     [](const TimestampParts& p, std::string_view, bool fm) { return padded(p.micro, 6, fm); }},
    {"IW", [](const TimestampParts& p, std::string_view,
              bool fm) { return padded(fn::iso_week(p), 2, fm); }},
    {"ID", [](const TimestampParts& p, std::string_view,
              bool) { return std::to_string(iso_day_of_week(p)); }},
    {"WW", [](const TimestampParts& p, std::string_view,
              bool fm) { return padded((fn::day_of_year(p) - 1) / 7 + 1, 2, fm); }},
    {"CC",
     [](const TimestampParts& p, std::string_view,
        bool fm) { return padded(p.year > 0 ? (p.year + 99) / 100 : (p.year - 99) / 100, 2, fm); }},
    {"AM", [](const TimestampParts& p, std::string_view t, bool) { return meridiem(p, t); }},
    {"PM", [](const TimestampParts& p, std::string_view t, bool) { return meridiem(p, t); }},
    {"Q", [](const TimestampParts& p, std::string_view,
             bool) { return std::to_string((p.month - 1) / 3 + 1); }},
    {"TZH", [](const TimestampParts& p, std::string_view, bool) { return offset_hours(p); }},
    {"TZM", [](const TimestampParts& p, std::string_view, bool) { return offset_minutes(p); }},
    {"TZ",
     [](const TimestampParts& p, std::string_view t, bool) { return zone_abbreviation(p, t); }},
    {"OF", [](const TimestampParts& p, std::string_view,
              bool) { return format_utc_offset(p.offset.value_or(0)); }},
    {"W", [](const TimestampParts& p, std::string_view,
             bool) { return std::to_string((p.day - 1) / 7 + 1); }},
    {"D", [](const TimestampParts& p, std::string_view,
             bool) { return std::to_string(day_of_week(p)); }},
}};

// The patterns an interval has no value for: it names no calendar day.
constexpr std::array<std::string_view, 9> kCalendarOnly = {"MONTH", "DAY", "MON", "DY", "ID",
                                                           "IW",    "WW",  "W",   "D"};

// `interval`: the parts are an interval's, and patterns of calendar days are refused.
std::string format_date(const TimestampParts& p, std::string_view format, bool interval) {
    std::string out;
    bool fill_mode = false;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::string_view rest = format.substr(i);
        if (istarts_with_ascii(rest, "FM")) {
            fill_mode = true;
            i += 2;
            continue;
        }
        if (rest.front() == '"') {
            // Quoted text is copied as it stands.
            const std::size_t close = rest.find('"', 1);
            const std::size_t end = close == std::string_view::npos ? rest.size() : close;
            out.append(rest.substr(1, end - 1));
            i += end + (close == std::string_view::npos ? 0 : 1);
            continue;
        }
        bool matched = false;
        for (const auto& pattern : kDatePatterns) {
            if (!istarts_with_ascii(rest, pattern.text)) continue;
            if (interval && std::find(kCalendarOnly.begin(), kCalendarOnly.end(), pattern.text) !=
                                kCalendarOnly.end()) {
                return make_error_text("invalid format specification for an interval value");
            }
            out += pattern.write(p, rest.substr(0, pattern.text.size()), fill_mode);
            i += pattern.text.size();
            fill_mode = false;
            matched = true;
            break;
        }
        if (!matched) out += format[i++];
    }
    return out;
}

// --- numbers --------------------------------------------------------------------------------

struct NumberFormat {
    bool fill_mode = false;
    std::string int_slots;   // "9", "0", "," per position before the point
    std::string frac_slots;  // "9", "0" per position after it
    bool has_point = false;
    bool sign_front = false;  // S at the start
    bool sign_back = false;   // S or MI at the end
};

NumberFormat read_number_format(std::string_view format) {
    NumberFormat f;
    std::string upper = to_upper_ascii(format);
    std::size_t i = 0;
    if (upper.starts_with("FM")) {
        f.fill_mode = true;
        i = 2;
    }
    if (i < upper.size() && upper[i] == 'S') {
        f.sign_front = true;
        ++i;
    }
    for (; i < upper.size(); ++i) {
        const char c = upper[i];
        if (c == '9' || c == '0') {
            (f.has_point ? f.frac_slots : f.int_slots) += c;
        } else if ((c == '.' || c == 'D') && !f.has_point) {
            f.has_point = true;
        } else if ((c == ',' || c == 'G') && !f.has_point) {
            f.int_slots += ',';
        } else if (c == 'S' || (c == 'M' && i + 1 < upper.size() && upper[i + 1] == 'I')) {
            f.sign_back = true;
            if (c == 'M') ++i;
        }
    }
    return f;
}

std::string format_number(std::string_view number, std::string_view format_text) {
    const NumberFormat f = read_number_format(format_text);
    const std::size_t digit_slots =
        f.frac_slots.size() +
        static_cast<std::size_t>(
            std::count_if(f.int_slots.begin(), f.int_slots.end(), [](char c) { return c != ','; }));
    if (digit_slots > static_cast<std::size_t>(fn::kMaxRoundPlaces)) {
        return make_error_text("number format has too many digit positions");
    }
    const auto decimal = fn::positional_decimal(number);
    if (!decimal)
        return make_error_text("invalid input syntax for type numeric: \"" + std::string(number) +
                               "\"");
    const std::string rounded = fn::round_decimal(
        *decimal, static_cast<std::int32_t>(f.frac_slots.size()), fn::RoundMode::HalfAwayFromZero);
    const bool negative = rounded.front() == '-';
    const std::string_view body =
        negative ? std::string_view(rounded).substr(1) : std::string_view(rounded);
    const std::size_t point = body.find('.');
    std::string int_digits(body.substr(0, point));
    const std::string frac_digits =
        point == std::string_view::npos ? "" : std::string(body.substr(point + 1));
    if (int_digits == "0" && !f.frac_slots.empty()) int_digits.clear();
    const std::size_t int_slot_count = digit_slots - f.frac_slots.size();
    const bool overflow = int_digits.size() > int_slot_count;
    const std::size_t first_zero = f.int_slots.find('0');
    // Integer positions, right to left.
    std::string digits_part;
    std::size_t used = 0;
    std::size_t blanks = 0;
    for (std::size_t k = f.int_slots.size(); k-- > 0;) {
        const char slot = f.int_slots[k];
        const bool forced = first_zero != std::string::npos && k >= first_zero;
        const bool have_digit = used < int_digits.size();
        if (slot == ',') {
            if (have_digit || forced)
                digits_part.insert(digits_part.begin(), ',');
            else
                ++blanks;
            continue;
        }
        if (overflow) {
            digits_part.insert(digits_part.begin(), '#');
        } else if (have_digit) {
            digits_part.insert(digits_part.begin(), int_digits[int_digits.size() - 1 - used++]);
        } else if (forced) {
            digits_part.insert(digits_part.begin(), '0');
        } else {
            ++blanks;
        }
    }
    std::string frac_part;
    for (std::size_t k = 0; k < f.frac_slots.size(); ++k) {
        frac_part += overflow ? '#' : (k < frac_digits.size() ? frac_digits[k] : '0');
    }
    if (f.fill_mode) {
        while (!frac_part.empty() && frac_part.back() == '0' &&
               f.frac_slots[frac_part.size() - 1] == '9') {
            frac_part.pop_back();
        }
    }
    std::string out = f.fill_mode ? "" : std::string(blanks, ' ');
    const char sign_char = negative ? '-' : '+';
    if (f.sign_front) {
        out += sign_char;
    } else if (!f.sign_back && (negative || !f.fill_mode)) {
        out += negative ? '-' : ' ';
    }
    out += digits_part;
    if (f.has_point) out += "." + frac_part;
    if (f.sign_back)
        out += negative ? '-' : (to_upper_ascii(format_text).ends_with("MI") ? ' ' : '+');
    return out;
}

// An interval's fields as TO_CHAR writes them, each with the sign of its part: years and
// months of its months, its days, and hours (past 24) to microseconds of its time. A TIME is
// formatted as the interval of its clock.
TimestampParts interval_parts(const IntervalParts& v) {
    TimestampParts p;
    p.year = v.months / 12;
    p.month = v.months % 12;
    p.day = v.days;
    p.hour = v.micros / (3'600 * kMicrosPerSecond);
    p.minute = v.micros / (60 * kMicrosPerSecond) % 60;
    p.second = v.micros / kMicrosPerSecond % 60;
    p.micro = v.micros % kMicrosPerSecond;
    return p;
}

// --- roman numerals -------------------------------------------------------------------------

// TO_CHAR(number, 'RN'): the number rounded to an integer in upper-case roman numerals ("rn":
// lower case), right-aligned in 15 places unless FM; outside 1 to 3999, fifteen "#".
std::string roman_numeral(std::string_view number, std::string_view format) {
    static constexpr std::array<std::pair<int, std::string_view>, 13> kNumerals = {{{1000, "M"},
                                                                                    {900, "CM"},
                                                                                    {500, "D"},
                                                                                    {400, "CD"},
                                                                                    {100, "C"},
                                                                                    {90, "XC"},
                                                                                    {50, "L"},
                                                                                    {40, "XL"},
                                                                                    {10, "X"},
                                                                                    {9, "IX"},
                                                                                    {5, "V"},
                                                                                    {4, "IV"},
                                                                                    {1, "I"}}};
    const auto value = parse_float_literal(trim(number));
    const double rounded = value ? std::round(*value) : 0;
    std::string out;
    if (rounded < 1 || rounded > 3999) {
        out.assign(15, '#');
    } else {
        auto n = static_cast<int>(rounded);
        for (const auto& [amount, letters] : kNumerals) {
            for (; n >= amount; n -= amount) out += letters;
        }
    }
    const bool fill_mode = istarts_with_ascii(format, "FM");
    const std::size_t rn = to_upper_ascii(format).find("RN");
    if (format[rn] == 'r') out = to_lower_ascii(out);
    if (!fill_mode && out.size() < 15) out.insert(0, 15 - out.size(), ' ');
    return out;
}

// TO_CHAR(number, format) formats a number; TO_CHAR(value [, format]) a date or timestamp.
std::string fn_to_char(const CallArgs& a) {
    const std::string value = fn::number_text(a, 0);
    if (a.count() > 1 && parse_float_literal(trim(value))) {
        if (to_upper_ascii(a.value(1)).find("RN") != std::string::npos) {
            return roman_numeral(value, a.value(1));
        }
        return format_number(trim(value), a.value(1));
    }
    const std::string format = a.count() > 1 ? a.value(1) : std::string("YYYY-MM-DD HH24:MI:SS");
    if (format.size() > fn::kMaxResultBytes / 16) return fn::too_large_error();
    if (is_interval_text(a.value(0))) {
        return format_date(interval_parts(interval_of_text(a.value(0))), format, true);
    }
    if (const auto time = time_text_micros(a.value(0))) {
        return format_date(interval_parts(IntervalParts{0, 0, *time}), format, true);
    }
    auto parts = fn::parse_timestamp_parts(a.value(0));
    if (!parts) return parts.error();
    return format_date(*parts, format, false);
}

// --- TO_DATE and TO_TIMESTAMP ---------------------------------------------------------------

// Reads a date by a format: YYYY, MM, DD, HH24/HH12/HH, MI, SS and Mon take digits or a
// month name from the text; every other format character skips one character of it.
Result<TimestampParts> parse_by_format(std::string_view text, std::string_view format) {
    TimestampParts p;
    std::size_t t = 0;
    std::size_t f = 0;
    const auto digits = [&](std::size_t max) -> std::optional<std::int64_t> {
        while (t < text.size() && text[t] == ' ') ++t;
        std::int64_t v = 0;
        const std::size_t start = t;
        while (t < text.size() && is_ascii_digit(text[t]) && t - start < max)
            v = v * 10 + (text[t++] - '0');
        if (t == start) return std::nullopt;
        return v;
    };
    struct Slot {
        std::string_view name;
        std::size_t width;
        std::int64_t TimestampParts::*field;
    };
    static constexpr std::array<Slot, 8> kSlots = {{{"YYYY", 6, &TimestampParts::year},
                                                    {"HH24", 2, &TimestampParts::hour},
                                                    {"HH12", 2, &TimestampParts::hour},
                                                    {"MM", 2, &TimestampParts::month},
                                                    {"DD", 2, &TimestampParts::day},
                                                    {"HH", 2, &TimestampParts::hour},
                                                    {"MI", 2, &TimestampParts::minute},
                                                    {"SS", 2, &TimestampParts::second}}};
    while (f < format.size()) {
        const std::string_view rest = format.substr(f);
        const auto slot = std::find_if(kSlots.begin(), kSlots.end(), [&](const Slot& s) {
            return istarts_with_ascii(rest, s.name);
        });
        if (slot != kSlots.end()) {
            const auto v = digits(slot->width);
            if (!v)
                return Error{make_error_text("invalid value \"" +
                                             std::string(text.substr(std::min(t, text.size()))) +
                                             "\" for \"" + std::string(slot->name) + "\"")};
            p.*(slot->field) = *v;
            f += slot->name.size();
        } else if (istarts_with_ascii(rest, "MON")) {
            const std::string_view word = text.substr(std::min(t, text.size()), 3);
            const auto month = std::find_if(
                kMonths.begin(), kMonths.end(),
                [&](std::string_view m) { return iequals_ascii(m.substr(0, 3), word); });
            if (month == kMonths.end())
                return Error{
                    make_error_text("invalid value \"" + std::string(word) + "\" for \"MON\"")};
            p.month = month - kMonths.begin() + 1;
            t += 3;
            f += istarts_with_ascii(rest, "MONTH") ? 5 : 3;
            while (t < text.size() && is_ascii_alpha(text[t])) ++t;
        } else {
            ++f;
            if (t < text.size()) ++t;
        }
    }
    if (auto ok = fn::check_date(p); !ok) return Error{ok.error()};
    if (auto ok = fn::check_time(p); !ok) return Error{ok.error()};
    return p;
}

Result<TimestampParts> read_dated(const CallArgs& a) {
    const std::string text = a.value(0);
    if (a.count() > 1) return parse_by_format(text, a.value(1));
    return fn::parse_timestamp_parts(text);
}

std::string fn_to_date(const CallArgs& a) {
    auto p = read_dated(a);
    return p ? fn::format_date_parts(*p) : p.error();
}

// TO_TIMESTAMP(epoch seconds) or TO_TIMESTAMP(text [, format]).
std::string fn_to_timestamp(const CallArgs& a) {
    const std::string value = std::string(trim(fn::number_text(a, 0)));
    if (a.count() == 1) {
        if (const auto seconds = parse_float_literal(value)) {
            if (std::isnan(*seconds)) return make_error_text("timestamp cannot be NaN");
            if (!(std::fabs(*seconds) < 9.2e18)) return make_error_text("timestamp out of range");
            // An instant, to the microsecond, shown in the session's zone.
            auto p = fn::parts_from_epoch_checked(static_cast<std::int64_t>(std::floor(*seconds)));
            if (!p) return p.error();
            return fn::format_instant(std::llround(*seconds * 1e6));
        }
    }
    // The wall clock read, as an instant of the session's zone.
    auto p = read_dated(a);
    return p ? fn::format_instant(fn::zoned_instant_micros_of(*p)) : p.error();
}

constexpr FunctionDef kRows[] = {
    {"TO_CHAR", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_char,
     returns("timestamp with time zone,text", "text")},
    {"TO_DATE", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_date, returns("text,text", "date")},
    {"TO_TIMESTAMP", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_timestamp,
     returns("double precision;text,text", "timestamp with time zone")},
};

}  // namespace

std::span<const FunctionDef> to_char_functions() { return kRows; }

}  // namespace kivdb
