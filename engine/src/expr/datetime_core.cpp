// Interval reading, epoch timestamp writing and day counts of the proleptic Gregorian calendar.
#include "expr/datetime_core.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "expr/text_scan.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Bounds that keep every intermediate product far inside 64 bits.
constexpr std::int64_t kMinYear = -9999;
constexpr std::int64_t kMaxYear = 99999;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
    return out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return out;
}

std::int64_t unit_seconds(std::string_view word) {
    std::string unit = expr::to_lower_ascii(word);
    while (!unit.empty() && unit.back() == 's') unit.pop_back();
    if (unit == "yr" || unit == "year") return 31536000;
    if (unit == "mon" || unit == "month") return 2592000;
    if (unit == "wk" || unit == "week") return 604800;
    if (unit == "day") return 86400;
    if (unit == "hr" || unit == "hour") return 3600;
    if (unit == "min" || unit == "minute") return 60;
    return 1;
}

std::int64_t read_part(std::string_view part) { return expr::parse_i64_opt(part).value_or(0); }

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::int64_t parse_interval_seconds(std::string_view text) {
    std::string_view t = expr::trim(text);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    if (const auto n = expr::parse_i64_opt(t)) return *n;
    if (t.find(':') != std::string_view::npos && t.find(' ') == std::string_view::npos) {
        std::int64_t parts[3] = {0, 0, 0};
        std::size_t start = 0;
        for (int k = 0; k < 3 && start <= t.size(); ++k) {
            const std::size_t colon = std::min(t.find(':', start), t.size());
            parts[k] = read_part(t.substr(start, colon - start));
            start = colon + 1;
        }
        return saturating_add(saturating_add(saturating_mul(parts[0], 3600),
                                             saturating_mul(parts[1], 60)),
                              parts[2]);
    }
    const auto words = split_words(t);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto n = expr::parse_i64_opt(words[i]);
        if (words[i] == "+" || words[i] == "-" || !n) continue;
        if (i + 1 == words.size()) {
            total = saturating_add(total, *n);
            break;
        }
        total = saturating_add(total, saturating_mul(*n, unit_seconds(words[i + 1])));
        ++i;
    }
    return total;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Carry months outside 1..12 into the year, then count with the era algorithm.
    year = std::clamp<std::int64_t>(year, kMinYear, kMaxYear);
    month = std::clamp<std::int64_t>(month, -1200000, 1200000);
    day = std::clamp<std::int64_t>(day, -100000000, 100000000);
    year += (month - 1) >= 0 ? (month - 1) / 12 : -((12 - month) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (day - 1);
}

std::string format_epoch_timestamp(std::int64_t seconds) {
    const std::int64_t min_seconds = days_from_civil(kMinYear, 1, 1) * kSecondsPerDay;
    const std::int64_t max_seconds = (days_from_civil(kMaxYear, 12, 31) + 1) * kSecondsPerDay - 1;
    seconds = std::clamp(seconds, min_seconds, max_seconds);
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rem = seconds % kSecondsPerDay;
    if (rem < 0) {
        rem += kSecondsPerDay;
        --days;
    }
    // Civil date from a day count (the inverse of days_from_civil).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rem / 3600),
                  static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
    return buf;
}

std::int64_t parse_date_days(std::string_view text) {
    std::string_view t = expr::trim(text);
    while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
    std::int64_t parts[3] = {2000, 1, 1};
    std::size_t start = 0;
    for (int k = 0; k < 3 && start <= t.size(); ++k) {
        const std::size_t dash = std::min(t.find('-', start), t.size());
        if (const auto n = expr::parse_i64_opt(t.substr(start, dash - start))) parts[k] = *n;
        start = dash + 1;
    }
    return days_from_civil(parts[0], parts[1], parts[2]);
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
