// Epoch timestamps and date-text day counts of expression values.
#include "expr/datetime_core.h"

#include <algorithm>
#include <cstdio>

#include "core/calendar.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// Bounds that keep every intermediate product far inside 64 bits.
constexpr std::int64_t kMinYear = -9999;
constexpr std::int64_t kMaxYear = 99999;

}  // namespace

std::string format_epoch_timestamp(std::int64_t seconds) {
    const std::int64_t min_seconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
    const std::int64_t max_seconds = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;
    const EpochInstant instant = split_epoch_seconds(std::clamp(seconds, min_seconds, max_seconds));
    return format_civil_timestamp(civil_from_days(instant.days), instant.second_of_day);
}

std::int64_t parse_date_days(std::string_view text) {
    std::string_view t = trim(text);
    while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
    std::int64_t parts[3] = {2000, 1, 1};
    std::size_t start = 0;
    for (int k = 0; k < 3 && start <= t.size(); ++k) {
        const std::size_t dash = std::min(t.find('-', start), t.size());
        if (const auto n = parse_int64_literal(t.substr(start, dash - start))) parts[k] = *n;
        start = dash + 1;
    }
    const auto month = static_cast<std::uint32_t>(std::clamp<std::int64_t>(parts[1], 1, 12));
    const auto day = static_cast<std::uint32_t>(std::clamp<std::int64_t>(parts[2], 0, 1000));
    return days_from_civil(std::clamp<std::int64_t>(parts[0], kMinYear, kMaxYear), month, day);
}

std::string interval_text(std::int64_t seconds) {
    return std::string(kIntervalMarker) + std::to_string(seconds) + "##";
}

bool is_interval_text(std::string_view value) { return value.starts_with(kIntervalMarker); }

std::string_view interval_seconds_text(std::string_view value) {
    std::string_view rest = value.substr(kIntervalMarker.size());
    const std::size_t end = rest.find("##");
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

}  // namespace kivdb
