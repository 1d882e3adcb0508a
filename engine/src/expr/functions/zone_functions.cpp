// timezone(zone, value), which AT TIME ZONE compiles to: a timestamp read as the wall clock of
// a zone becomes an instant, an instant becomes the wall clock of a zone.
#include "core/date_codec.h"
#include "core/interval.h"
#include "core/time_zone.h"
#include "expr/datetime_core.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/function_table.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// The zone an argument names: an interval is a fixed offset east of UTC, a text a zone name,
// an abbreviation or an offset.
Result<TimeZone> argument_zone(const std::string& zone) {
    if (is_interval_text(zone)) {
        const std::int64_t seconds = interval_span_micros(interval_of_text(zone)) / kMicrosPerSecond;
        return TimeZone::fixed(seconds, format_utc_offset(seconds));
    }
    return zone_named(zone);
}

// Whether the value is an instant: by its type where that is known (a date or a quoted
// literal reads as one, in the session's zone), else by the offset its text carries.
bool reads_as_instant(const expr::Node* value, const fn::TimestampParts& parts) {
    if (value == nullptr) return parts.offset.has_value();
    if (value->type == ValueType::Timestamp) return false;
    if (value->type == ValueType::TimestampTz || value->type == ValueType::Date ||
        expr::is_untyped_literal(*value)) {
        return true;
    }
    return parts.offset.has_value();
}

std::string fn_timezone(const CallArgs& a) {
    Result<TimeZone> zone = argument_zone(a.value(0));
    if (!zone) return make_error_text(zone.error());
    Result<fn::TimestampParts> parts = fn::parse_timestamp_parts(a.value(1));
    if (!parts) return parts.error();
    if (reads_as_instant(a.argument_node(1), *parts)) {
        // An instant: its wall clock in the zone, a timestamp without time zone.
        const std::int64_t instant = fn::zoned_instant_micros_of(*parts);
        const std::int64_t offset = zone->offset_at(instant - fn::kEpoch2000Micros);
        return fn::format_timestamp_parts(fn::parts_from_micros(instant + offset * kMicrosPerSecond));
    }
    const std::int64_t local = fn::local_micros_of(*parts) - fn::kEpoch2000Micros;
    return fn::format_instant(zone->utc_of_local(local) + fn::kEpoch2000Micros);
}

constexpr FunctionDef kRows[] = {
    {"TIMEZONE", 2, 2, kFnStrict, FunctionForm::Call, &fn_timezone},
};

}  // namespace

std::span<const FunctionDef> zone_functions() { return kRows; }

}  // namespace kivdb
