// The evaluator's interval values.
#include "expr/datetime_core.h"

#include <algorithm>

#include "core/number_text.h"
#include "expr/value_text.h"

namespace kivdb {

// Carries an interval as marker text holding its months, days and microseconds, so it can travel
// among plain string values. The marker prefix alone tells an interval from other text, and
// reading takes the fields in the order writing puts them. Arithmetic results pass a range check
// before they are written, and literals an input check before they are parsed.
std::string interval_text(const IntervalParts& interval) {
    return std::string(kIntervalMarker) + std::to_string(interval.months) + "," +
           std::to_string(interval.days) + "," + std::to_string(interval.micros) + "##";
}

bool is_interval_text(std::string_view value) { return value.starts_with(kIntervalMarker); }

// The value must already carry the marker: its length is skipped without a look, and substr throws
// on a shorter text.
IntervalParts interval_of_text(std::string_view value) {
    std::string_view rest = value.substr(kIntervalMarker.size());
    rest = rest.substr(0, rest.find("##"));
    std::int64_t fields[3] = {0, 0, 0};
    for (std::int64_t& field : fields) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        field = parse_int64_literal(rest.substr(0, comma)).value_or(0);
        // No comma follows the last field, so the cut is capped at what is left.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return {fields[0], fields[1], fields[2]};
}

std::string checked_interval_text(const IntervalParts& interval) {
    if (interval_range_error(interval)) return make_error_text("interval out of range");
    return interval_text(interval);
}

std::string interval_literal_text(std::string_view literal) {
    if (auto refused = interval_input_error(literal)) return make_error_text(*refused);
    return interval_text(parse_interval(literal));
}

std::string presented_value_text(std::string value) {
    if (is_interval_text(value)) return format_interval(interval_of_text(value));
    return value;
}

}  // namespace kivdb
