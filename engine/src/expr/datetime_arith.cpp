// Date, timestamp and interval arithmetic of evaluator value texts.
#include "expr/datetime_arith.h"

#include <cmath>
#include <limits>

#include "core/calendar.h"
#include "core/date_codec.h"
#include "core/saturating_math.h"
#include "expr/datetime_core.h"
#include "expr/functions/datetime_parts.h"
#include "core/number_text.h"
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
    TimestampParts moved = fn::parts_from_micros(fn::local_micros_of(p) +
                                                 saturating_mul(by.days, kMicrosPerDay));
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

// PostgreSQL's interval times a factor: each field scaled, the fraction of months spilling
// into days and the fraction of days into time.
std::string interval_scaled(const IntervalParts& v, double factor) {
    constexpr double kMaxDays = 2147483647.0;
    const double months = static_cast<double>(v.months) * factor;
    const double days = static_cast<double>(v.days) * factor;
    if (!(std::fabs(months) <= kMaxDays) || !(std::fabs(days) <= kMaxDays * 30)) {
        return make_error_text("interval out of range");
    }
    IntervalParts out;
    out.months = static_cast<std::int64_t>(std::trunc(months));
    const double spilled_days = days + (months - std::trunc(months)) * kDaysPerMonth;
    out.days = static_cast<std::int64_t>(std::trunc(spilled_days));
    const double micros = static_cast<double>(v.micros) * factor +
                          (spilled_days - std::trunc(spilled_days)) * static_cast<double>(kMicrosPerDay);
    if (!(std::fabs(micros) < 9.2e18)) return make_error_text("interval out of range");
    out.micros = std::llround(micros);
    return interval_text(out);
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
    return interval_text(out);
}

IntervalParts negated(const IntervalParts& v) { return {-v.months, -v.days, -v.micros}; }

}  // namespace

std::optional<std::string> datetime_arith(const std::string& left, char op,
                                          const std::string& right) {
    const bool left_interval = is_interval_text(left);
    const bool right_interval = is_interval_text(right);
    if (left_interval && right_interval) {
        return interval_with_interval(interval_of_text(left), op, interval_of_text(right));
    }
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
        if (op == '*') return interval_scaled(interval, *factor);
        if (op == '/' && left_interval) {
            if (*factor == 0) return make_error_text("division by zero");
            return interval_scaled(interval, 1.0 / *factor);
        }
        // A number and an interval do not add: PostgreSQL has no such operator.
        return make_error_text(std::string("operator does not exist: ") +
                               (left_interval ? "interval " : "numeric ") + op +
                               (left_interval ? " numeric" : " interval"));
    }
    if (op != '-' || (!has_time(left) && !has_time(right))) return std::nullopt;
    const auto a = datetime_of(left);
    const auto b = datetime_of(right);
    if (!a || !b) return std::nullopt;
    return timestamp_minus(*a, *b);
}

}  // namespace kivdb::expr
