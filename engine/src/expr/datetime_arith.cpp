// Date, timestamp and interval arithmetic of evaluator value texts.
#include "expr/datetime_arith.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/number_text.h"
#include "core/saturating_math.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "expr/datetime_core.h"
#include "expr/functions/datetime_parts.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

using fn::TimestampParts;

constexpr std::int64_t kDaysPerMonth = 30;

// A date or timestamp text: "YYYY-MM-DD" at least, read by the date functions' reader.
std::optional<TimestampParts> datetime_of(const std::string& v) {
    if (v.size() < 10 || v[4] != '-' || v[7] != '-') return std::nullopt;
    auto parts = fn::parse_timestamp_parts(v);
    if (!parts) return std::nullopt;
    return *parts;
}

bool has_time(const std::string& v) { return v.size() > 10; }

// Adds whole months by the calendar: the day is kept, or the month's last day when the
// month is shorter (January 31 plus one month is February 29 in a leap year).
void add_months(TimestampParts& p, std::int64_t months) {
    const std::int64_t index = p.year * 12 + (p.month - 1) + months;
    p.year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    p.month = index - p.year * 12 + 1;
    const std::int64_t last = month_lengths(p.year)[static_cast<std::size_t>(p.month)];
    if (p.day > last) p.day = last;
}

std::string timestamp_plus(TimestampParts p, IntervalParts by) {
    // A TIMESTAMPTZ moves by months and days on its wall clock in the session's zone, which
    // the time then follows across a change of offset; the rest is exact time.
    if (p.offset) p = fn::session_parts_of(fn::instant_micros_of(p));
    add_months(p, by.months);
    if (auto ok = fn::check_date(p); !ok || p.year < fn::kMinYear || p.year > fn::kMaxYear) {
        return make_error_text("timestamp out of range");
    }
    const std::int64_t local =
        fn::local_micros_of(p) + saturating_add(saturating_mul(by.days, kMicrosPerDay), by.micros);
    TimestampParts out = fn::parts_from_micros(local);
    if (out.year < fn::kMinYear || out.year > fn::kMaxYear) {
        return make_error_text("timestamp out of range");
    }
    if (!p.offset) return fn::format_timestamp_parts(out);
    TimestampParts moved =
        fn::parts_from_micros(fn::local_micros_of(p) + saturating_mul(by.days, kMicrosPerDay));
    const std::int64_t instant = fn::zoned_instant_micros_of(moved);
    return fn::format_instant(saturating_add(instant, by.micros));
}

// timestamp - timestamp: the microseconds between the instants, whole days split out as
// PostgreSQL does (its result keeps days and time of one sign).
std::string timestamp_minus(const TimestampParts& a, const TimestampParts& b) {
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(fn::instant_micros_of(a), fn::instant_micros_of(b), &diff)) {
        return make_error_text("interval out of range");
    }
    return interval_text(interval_from_micros(diff));
}

// A double rounded to microsecond precision, as PostgreSQL rounds the spilled parts.
double to_micro_precision(double x) { return std::nearbyint(x * 1e6) / 1e6; }

// PostgreSQL's interval times (or divided by) a number, in its double arithmetic: whole months
// and days scaled and kept; the fraction of months spills into days and what is left of a day
// into time, each spill at microsecond precision.
std::string interval_scaled(const IntervalParts& v, double factor, bool divide) {
    constexpr double kMaxField = 2147483647.0;
    constexpr double kSecondsPerDay = 86'400.0;
    const auto scale = [&](double x) { return divide ? x / factor : x * factor; };
    const double months = scale(static_cast<double>(v.months));
    const double days = scale(static_cast<double>(v.days));
    if (!(std::fabs(months) <= kMaxField) || !(std::fabs(days) <= kMaxField)) {
        return make_error_text("interval out of range");
    }
    IntervalParts out;
    out.months = static_cast<std::int64_t>(std::trunc(months));
    out.days = static_cast<std::int64_t>(std::trunc(days));
    const double month_days = to_micro_precision((months - std::trunc(months)) * kDaysPerMonth);
    double seconds = to_micro_precision(
        (days - std::trunc(days) + month_days - std::trunc(month_days)) * kSecondsPerDay);
    if (std::fabs(seconds) >= kSecondsPerDay) {
        const double whole_days = std::trunc(seconds / kSecondsPerDay);
        out.days += static_cast<std::int64_t>(whole_days);
        seconds -= whole_days * kSecondsPerDay;
    }
    out.days += static_cast<std::int64_t>(std::trunc(month_days));
    const double micros = std::nearbyint(scale(static_cast<double>(v.micros)) +
                                         seconds * static_cast<double>(kMicrosPerSecond));
    if (!(std::fabs(micros) < 9.2e18)) return make_error_text("interval out of range");
    out.micros = static_cast<std::int64_t>(micros);
    return checked_interval_text(out);
}

std::optional<std::string> interval_with_interval(const IntervalParts& a, char op,
                                                  const IntervalParts& b) {
    if (op != '+' && op != '-') return std::nullopt;
    const std::int64_t sign = op == '+' ? 1 : -1;
    IntervalParts out;
    if (__builtin_add_overflow(a.months, sign * b.months, &out.months) ||
        __builtin_add_overflow(a.days, sign * b.days, &out.days) ||
        __builtin_add_overflow(a.micros, sign * b.micros, &out.micros)) {
        return make_error_text("interval out of range");
    }
    return checked_interval_text(out);
}

IntervalParts negated(const IntervalParts& v) { return {-v.months, -v.days, -v.micros}; }

// An operand's type as far as the date and time operators care, read from its value text.
enum class Operand : std::uint8_t {
    Interval,
    Date,
    Timestamp,
    TimestampTz,
    Time,
    Integer,
    BigInt,
    Numeric,
    Other
};

// A timestamp text with an offset after its time of day ("2024-01-01 10:00:00+00").
bool has_offset(std::string_view v) {
    return v.size() > 19 && v.find_first_of("+-", 19) != std::string_view::npos;
}

Operand operand_of(const std::string& v) {
    if (is_interval_text(v)) return Operand::Interval;
    if (datetime_of(v)) {
        if (!has_time(v)) return Operand::Date;
        return has_offset(v) ? Operand::TimestampTz : Operand::Timestamp;
    }
    if (time_text_micros(v)) return Operand::Time;
    if (const auto i = parse_int64_literal(v)) {
        const bool narrow = *i >= std::numeric_limits<std::int32_t>::min() &&
                            *i <= std::numeric_limits<std::int32_t>::max();
        return narrow ? Operand::Integer : Operand::BigInt;
    }
    return parse_float_literal(v) ? Operand::Numeric : Operand::Other;
}

constexpr std::string_view kOperandNames[] = {
    "interval",
    "date",
    "timestamp without time zone",
    "timestamp with time zone",
    "time without time zone",
    "integer",
    "bigint",
    "numeric",
    "",
};

bool is_number(Operand o) {
    return o == Operand::Integer || o == Operand::BigInt || o == Operand::Numeric;
}
bool is_point(Operand o) {
    return o == Operand::Date || o == Operand::Timestamp || o == Operand::TimestampTz;
}

// Whether PostgreSQL has `a op b` for operands of these kinds, one of them a date, timestamp
// or interval.
bool operator_exists(Operand a, char op, Operand b) {
    using O = Operand;
    const bool additive = op == '+' || op == '-';
    if (a == O::Interval && b == O::Interval) return additive;
    if (is_point(a) && b == O::Interval) return additive;
    if (a == O::Interval && is_point(b)) return op == '+';
    if (is_point(a) && is_point(b)) return op == '-';
    if (a == O::Interval && is_number(b)) return op == '*' || op == '/';
    if (is_number(a) && b == O::Interval) return op == '*';
    if (a == O::Time && b == O::Interval) return additive;
    if (a == O::Interval && b == O::Time) return op == '+';
    if (a == O::Time && b == O::Time) return op == '-';
    if (a == O::Date && b == O::Time) return additive;
    if (a == O::Time && b == O::Date) return op == '+';
    if (a == O::Date && b == O::Integer) return additive;
    if (a == O::Integer && b == O::Date) return op == '+';
    return false;
}

// The digits of a zone offset written after its sign (02, 0530, 05:30, 05:30:15) as
// PostgreSQL writes them: the hour, then the minutes and the seconds only when not zero.
std::optional<std::string> zone_offset_text(std::string_view zone) {
    std::string digits;
    for (const char c : zone) {
        if (is_ascii_digit(c)) {
            digits.push_back(c);
        } else if (c != ':') {
            return std::nullopt;
        }
    }
    if (zone.size() < 2 || !is_ascii_digit(zone[0]) || !is_ascii_digit(zone[1]) ||
        digits.size() % 2 != 0 || digits.size() > 6) {
        return std::nullopt;
    }
    std::string out = digits.substr(0, 2);
    const bool seconds = digits.size() == 6 && digits.substr(4) != "00";
    if (digits.size() >= 4 && (digits.substr(2, 2) != "00" || seconds)) {
        out += ":" + digits.substr(2, 2);
    }
    if (seconds) out += ":" + digits.substr(4);
    return out;
}

// A time of day followed by its zone ("04:10:00.123+00", "10:00-03:30"), as a TIME WITH TIME
// ZONE is written: the time's microseconds and the zone as PostgreSQL writes it (+02, -03:30).
std::optional<std::pair<std::int64_t, std::string>> zoned_time_of(std::string_view v) {
    const std::size_t sign = v.find_last_of("+-");
    if (sign == std::string_view::npos) return std::nullopt;
    const std::string_view clock = trim(v.substr(0, sign));
    // Only a clock stands before the zone: no date, no interval's words.
    if (clock.find(':') == std::string_view::npos ||
        clock.find_first_not_of("0123456789:.") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::string> zone = zone_offset_text(trim(v.substr(sign + 1)));
    const Result<std::int64_t> time = parse_time_of_day(clock);
    if (!zone || !time) return std::nullopt;
    return std::pair{*time, v[sign] + *zone};
}

// timetz ± interval and interval + timetz: the interval's time part moves the time around the
// clock and the zone stays, as PostgreSQL's timetz_pl_interval does.
std::optional<std::string> zoned_time_arith(const std::string& left, char op,
                                            const std::string& right) {
    const bool left_zoned = zoned_time_of(left).has_value();
    const std::string& zoned = left_zoned ? left : right;
    const std::string& other = left_zoned ? right : left;
    const auto time = zoned_time_of(zoned);
    if (!time || !is_interval_text(other)) return std::nullopt;
    if (op != '+' && !(op == '-' && left_zoned)) return std::nullopt;
    const std::int64_t by = interval_of_text(other).micros % kMicrosPerDay;
    const std::int64_t sign = op == '-' ? -1 : 1;
    return format_time_of_day(wrap_time_of_day(time->first + sign * by)) + time->second;
}

// time ± interval (its time part alone, around the clock), time - time, date ± time.
std::optional<std::string> time_arith(const std::string& left, char op, const std::string& right) {
    if (auto zoned = zoned_time_arith(left, op, right)) return zoned;
    const auto left_time = time_text_micros(left);
    const auto right_time = time_text_micros(right);
    if (!left_time && !right_time) return std::nullopt;
    const std::int64_t sign = op == '-' ? -1 : 1;
    if (left_time && right_time) {
        if (op != '-') return std::nullopt;
        return interval_text(IntervalParts{0, 0, *left_time - *right_time});
    }
    const std::string& other = left_time ? right : left;
    const std::int64_t time = left_time ? *left_time : *right_time;
    if (is_interval_text(other)) {
        if (op != '+' && !(op == '-' && left_time)) return std::nullopt;
        const std::int64_t by = interval_of_text(other).micros % kMicrosPerDay;
        return format_time_of_day(wrap_time_of_day(time + sign * by));
    }
    const auto date = datetime_of(other);
    if (!date || has_time(other) || (op != '+' && !(op == '-' && right_time))) return std::nullopt;
    const std::int64_t micros = fn::local_micros_of(*date) + sign * time;
    return fn::format_timestamp_parts(fn::parts_from_micros(micros));
}

}  // namespace

std::string divided_interval(const IntervalParts& interval, double divisor) {
    return interval_scaled(interval, divisor, true);
}

std::string negated_interval(const std::string& interval) {
    return checked_interval_text(negated(interval_of_text(interval)));
}

std::optional<std::string> refused_datetime_operator(const std::string& left, char op,
                                                     const std::string& right) {
    const Operand a = operand_of(left);
    const Operand b = operand_of(right);
    const bool known = a != Operand::Other && b != Operand::Other;
    const auto dated = [](Operand o) {
        return o == Operand::Interval || o == Operand::Time || is_point(o);
    };
    if (!known || !(dated(a) || dated(b)) || operator_exists(a, op, b)) {
        return std::nullopt;
    }
    return make_error_text(
        "operator does not exist: " + std::string(kOperandNames[static_cast<std::size_t>(a)]) +
        " " + op + " " + std::string(kOperandNames[static_cast<std::size_t>(b)]));
}

namespace {}  // namespace

std::optional<std::string> datetime_arith(const std::string& left, char op,
                                          const std::string& right) {
    const bool left_interval = is_interval_text(left);
    const bool right_interval = is_interval_text(right);
    if (left_interval && right_interval) {
        return interval_with_interval(interval_of_text(left), op, interval_of_text(right));
    }
    if (auto timed = time_arith(left, op, right)) return timed;
    if (left_interval || right_interval) {
        const IntervalParts interval = interval_of_text(left_interval ? left : right);
        const std::string& other = left_interval ? right : left;
        if (const auto date = datetime_of(other)) {
            if (op == '+') return timestamp_plus(*date, interval);
            if (op == '-' && right_interval) return timestamp_plus(*date, negated(interval));
            return std::nullopt;
        }
        const std::optional<double> factor = parse_float_literal(other);
        if (!factor) return std::nullopt;
        if (op == '*') return interval_scaled(interval, *factor, false);
        if (op == '/' && left_interval) {
            if (*factor == 0) return make_error_text("division by zero");
            return interval_scaled(interval, *factor, true);
        }
        return std::nullopt;
    }
    if (op != '-' || (!has_time(left) && !has_time(right))) return std::nullopt;
    const auto a = datetime_of(left);
    const auto b = datetime_of(right);
    if (!a || !b) return std::nullopt;
    return timestamp_minus(*a, *b);
}

}  // namespace kivdb::expr
