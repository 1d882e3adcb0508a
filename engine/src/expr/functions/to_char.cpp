// TO_CHAR of datetimes and numbers, TO_DATE, TO_TIMESTAMP and TO_NUMBER: each argument sent
// to the template reader or writer of its kind.
#include <cmath>
#include <optional>
#include <string>

#include "core/date_codec.h"
#include "core/null_cell.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/time_zone.h"
#include "expr/datetime_core.h"
#include "expr/expr_node.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/datetime_template.h"
#include "expr/functions/datetime_template_reading.h"
#include "expr/functions/function_table.h"
#include "expr/functions/number_template.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::TimestampParts;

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

// How a number argument is rounded before a number template fills it; nothing for a
// datetime argument. An argument of no known type is a number when it reads as one.
std::optional<fn::NumberKind> number_kind(const CallArgs& a, const std::string& value) {
    const expr::Node* node = a.argument_node(0);
    if (!node || !node->type) {
        if (parse_float_literal(trim(value))) return fn::NumberKind::Numeric;
        return std::nullopt;
    }
    switch (*node->type) {
        case ValueType::Integer:
        case ValueType::Serial:
            return fn::NumberKind::Integer;
        case ValueType::BigInt:
            return fn::NumberKind::BigInt;
        case ValueType::Numeric:
            return fn::NumberKind::Numeric;
        // No to_char takes a smallint: it is widened to the preferred number type.
        case ValueType::SmallInt:
        case ValueType::DoublePrecision:
            return fn::NumberKind::Double;
        case ValueType::Real:
            return fn::NumberKind::Real;
        default:
            return std::nullopt;
    }
}

// TO_CHAR(number, format) formats a number; TO_CHAR(value [, format]) a date or timestamp.
// An empty template gives NULL.
std::string fn_to_char(const CallArgs& a) {
    const std::string value = fn::number_text(a, 0);
    if (a.count() > 1 && a.value(1).empty()) return std::string(kNullCell);
    if (const auto kind = number_kind(a, value); a.count() > 1 && kind) {
        return fn::format_by_number_template(value, *kind, a.value(1));
    }
    const std::string format = a.count() > 1 ? a.value(1) : std::string("YYYY-MM-DD HH24:MI:SS");
    if (format.size() > fn::kMaxResultBytes / 16) return fn::too_large_error();
    if (is_interval_text(a.value(0))) {
        return fn::format_by_datetime_template(interval_parts(interval_of_text(a.value(0))), format,
                                               true);
    }
    if (const auto time = time_text_micros(a.value(0))) {
        return fn::format_by_datetime_template(interval_parts(IntervalParts{0, 0, *time}), format,
                                               true);
    }
    auto parts = fn::parse_timestamp_parts(a.value(0));
    if (!parts) return parts.error();
    // A date is formatted as the timestamp with time zone of its midnight in the session's zone.
    const expr::Node* node = a.argument_node(0);
    if (node && node->type == ValueType::Date) {
        *parts = fn::session_parts_of(fn::zoned_instant_micros_of(*parts));
    }
    return fn::format_by_datetime_template(*parts, format, false);
}

// --- TO_DATE and TO_TIMESTAMP ---------------------------------------------------------------

Result<TimestampParts> read_dated(const CallArgs& a) {
    const std::string text = a.value(0);
    if (a.count() > 1) return fn::read_by_datetime_template(text, a.value(1));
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
    // The wall clock read, as an instant of the offset read with it or of the session's zone.
    auto p = read_dated(a);
    if (!p) return p.error();
    if (p->offset) {
        return fn::format_instant(fn::local_micros_of(*p) - *p->offset * kMicrosPerSecond);
    }
    return fn::format_instant(fn::zoned_instant_micros_of(*p));
}

std::string fn_to_number(const CallArgs& a) {
    return fn::read_by_number_template(a.value(0), a.value(1));
}

constexpr FunctionDef kRows[] = {
    {"TO_CHAR", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_char,
     returns("timestamp with time zone,text", "text")},
    {"TO_DATE", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_date, returns("text,text", "date")},
    {"TO_TIMESTAMP", 1, 2, kFnStrict, FunctionForm::Call, &fn_to_timestamp,
     returns("double precision;text,text", "timestamp with time zone")},
    {"TO_NUMBER", 2, 2, kFnStrict, FunctionForm::Call, &fn_to_number,
     returns("text,text", "numeric")},
};

}  // namespace

std::span<const FunctionDef> to_char_functions() { return kRows; }

}  // namespace kivdb
