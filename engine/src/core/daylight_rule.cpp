// Daylight-saving time by POSIX TZ rules.
#include "core/daylight_rule.h"

#include <algorithm>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/saturating_math.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Turns a POSIX TZ text into a pair of UTC offsets with two yearly change days, then answers which
// offset applies at an instant or at a wall-clock reading. The text is consumed front to back
// through one shared position, so each reader starts where the last one stopped, and the position
// must end exactly at the text's end. For an instant, both change days of its year are turned into
// UTC seconds and compared with it. The wall-clock query has no date arithmetic of its own: it
// tries each offset and asks the instant query whether that offset holds.
constexpr std::int64_t kDaysTo2000 = 10'957;
constexpr std::int64_t kThursday = 4;  // 1970-01-01
constexpr std::int64_t kLastWeek = 5;

// Rounds down for negative a, given a positive b: -1 / 86400 is -1, not 0, so an instant just
// before an epoch falls on the previous day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The change day of `year`, as days since 1970.
std::int64_t change_day(std::int64_t year, const ChangeDay& change) {
    const auto month = static_cast<std::uint32_t>(change.month);
    const std::int64_t first = days_from_civil(year, month, 1);
    // May be negative for years before 1970; the + 7 and % 7 below bring the difference back into
    // 0..6.
    const std::int64_t weekday = (first + kThursday) % 7;
    std::int64_t day = first + (change.weekday - weekday + 7) % 7 + 7 * (change.week - 1);
    // Only week 5 can pass the month's end. October 2024 begins on a Tuesday, so M10.5.0 gives
    // October 6 + 28 days = November 3, and one step back lands on October 27.
    const std::int64_t next_month = first + month_lengths(year)[month];
    while (day >= next_month) day -= 7;
    return day;
}

// A POSIX TZ text, read from its front.
struct PosixText {
    std::string_view s;
    std::size_t i = 0;

    bool at(char c) const { return i < s.size() && s[i] == c; }

    // "EST" or "<-04>".
    bool name() {
        const std::size_t start = i;
        if (at('<')) {
            // The bracketed form may hold digits and signs, so it is skipped up to its closing
            // bracket rather than matched letter by letter.
            i = s.find('>', i);
            if (i == std::string_view::npos) return false;
            ++i;
            return true;
        }
        while (i < s.size() && is_ascii_alpha(s[i])) ++i;
        return i - start >= 3;
    }

    // Takes at most four digits, which bounds every later product. A fifth digit stays unread, and
    // the next reader or the final end check then refuses the text.
    std::optional<std::int64_t> number() {
        const std::size_t start = i;
        std::int64_t v = 0;
        while (i < s.size() && is_ascii_digit(s[i]) && i - start < 4) v = v * 10 + (s[i++] - '0');
        if (i == start) return std::nullopt;
        return v;
    }

    // "[+-]hh[:mm[:ss]]", in seconds as the sign says.
    std::optional<std::int64_t> clock() {
        // The sign is kept aside until the parts are summed, so it covers them all: "-3:30" is
        // -(10800 + 1800) = -12600.
        const bool negative = at('-');
        if (at('-') || at('+')) ++i;
        std::int64_t seconds = 0;
        for (std::int64_t unit : {3'600, 60, 1}) {
            const std::optional<std::int64_t> part = number();
            if (!part) return std::nullopt;
            seconds += *part * unit;
            if (unit == 1 || !at(':')) break;
            ++i;
        }
        return negative ? -seconds : seconds;
    }

    // ",Mm.w.d[/time]".
    std::optional<ChangeDay> change() {
        if (!at(',')) return std::nullopt;
        ++i;
        if (!at('M')) return std::nullopt;
        ++i;
        ChangeDay day;
        const std::optional<std::int64_t> month = number();
        if (!month || !at('.')) return std::nullopt;
        ++i;
        const std::optional<std::int64_t> week = number();
        if (!week || !at('.')) return std::nullopt;
        ++i;
        const std::optional<std::int64_t> weekday = number();
        // The weekday needs no lower check, since number() reads no sign.
        if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > kLastWeek ||
            *weekday > 6) {
            return std::nullopt;
        }
        day = ChangeDay{*month, *week, *weekday, 7'200};
        if (at('/')) {
            ++i;
            const std::optional<std::int64_t> second = clock();
            if (!second) return std::nullopt;
            day.second = *second;
        }
        return day;
    }
};

}  // namespace

std::optional<DaylightRule> posix_tz_rule(std::string_view text) {
    PosixText t{text};
    if (!t.name()) return std::nullopt;
    const std::optional<std::int64_t> west = t.clock();
    if (!west) return std::nullopt;
    // POSIX counts offsets west of UTC, so "EST5" becomes -18000. Setting both offsets alike marks
    // a zone without daylight-saving time until a second name is read.
    DaylightRule rule{-*west, -*west};
    if (t.i == text.size()) return rule;
    if (!t.name()) return std::nullopt;
    rule.daylight = rule.standard + 3'600;
    // A comma right after the second name keeps the default of one hour ahead; otherwise an offset
    // must follow, so a text ending at that name is refused.
    if (!t.at(',')) {
        const std::optional<std::int64_t> daylight_west = t.clock();
        if (!daylight_west) return std::nullopt;
        rule.daylight = -*daylight_west;
    }
    const std::optional<ChangeDay> starts = t.change();
    const std::optional<ChangeDay> ends = t.change();
    if (!starts || !ends || t.i != text.size()) return std::nullopt;
    rule.starts = *starts;
    rule.ends = *ends;
    return rule;
}

std::int64_t daylight_rule_offset_at(const DaylightRule& rule, std::int64_t utc_micros) {
    // Equal offsets mean the change days were never read from a text and must not be consulted.
    if (rule.standard == rule.daylight) return rule.standard;
    const std::int64_t utc_seconds =
        floor_div(utc_micros, kMicrosPerSecond) + kDaysTo2000 * kSecondsPerDay;
    const std::int64_t year =
        civil_from_days(floor_div(utc_seconds + rule.standard, kSecondsPerDay)).year;
    // Each change is written in the time in effect before it, so the start subtracts the standard
    // offset and the end the daylight one. With EST5EDT and M3.2.0 at 02:00, the start is 07:00
    // UTC; M11.1.0 at 02:00 ends it at 06:00 UTC.
    const std::int64_t starts =
        change_day(year, rule.starts) * kSecondsPerDay + rule.starts.second - rule.standard;
    const std::int64_t ends =
        change_day(year, rule.ends) * kSecondsPerDay + rule.ends.second - rule.daylight;
    // South of the equator daylight-saving time spans the year's end.
    const bool daylight = starts < ends ? utc_seconds >= starts && utc_seconds < ends
                                        : utc_seconds >= starts || utc_seconds < ends;
    return daylight ? rule.daylight : rule.standard;
}

std::int64_t daylight_rule_offset_of_local(const DaylightRule& rule, std::int64_t local_micros) {
    const auto reads_as = [&](std::int64_t offset) {
        const std::int64_t utc = saturating_add(local_micros, -offset * kMicrosPerSecond);
        return daylight_rule_offset_at(rule, utc) == offset;
    };
    const bool standard = reads_as(rule.standard);
    const bool daylight = reads_as(rule.daylight);
    // Exactly one match settles it. In New York's skipped 02:30 neither offset matches, in the
    // repeated 01:30 both do, and either way the lesser, -18000, is returned below.
    if (standard != daylight) return standard ? rule.standard : rule.daylight;
    return std::min(rule.standard, rule.daylight);
}

}  // namespace kivdb
