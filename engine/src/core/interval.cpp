// Interval text to seconds and seconds to interval words.
#include "core/interval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/calendar.h"
#include "core/number_text.h"
#include "core/saturating_math.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::int64_t kSecondsPerHour = 3'600;
constexpr std::int64_t kSecondsPerMinute = 60;

struct UnitLength {
    std::string_view name;
    std::int64_t seconds;
};

constexpr std::array<UnitLength, 11> kUnits = {{
    {"yr", 31'536'000},
    {"year", 31'536'000},
    {"mon", 2'592'000},
    {"month", 2'592'000},
    {"wk", 604'800},
    {"week", 604'800},
    {"day", 86'400},
    {"hr", 3'600},
    {"hour", 3'600},
    {"min", 60},
    {"minute", 60},
}};

std::int64_t unit_seconds(std::string_view unit) {
    if (!unit.empty() && ascii_lower(unit.back()) == 's') unit.remove_suffix(1);
    for (const UnitLength& u : kUnits) {
        if (iequals_ascii(unit, u.name)) return u.seconds;
    }
    return 1;
}

// count x unit, rounded to the second and clamped to the 64-bit range; NaN counts 0.
std::int64_t scaled_seconds(double count, std::int64_t unit) {
    const double product = std::round(count * static_cast<double>(unit));
    if (std::isnan(product)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (product >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (product < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(product);
}

double read_count(std::string_view word) { return parse_float_literal(word).value_or(0.0); }

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t ws = whitespace_length_at(text, pos)) {
            pos += ws;
            continue;
        }
        const std::size_t start = pos;
        while (pos < text.size() && whitespace_length_at(text, pos) == 0) ++pos;
        words.push_back(text.substr(start, pos - start));
    }
    return words;
}

std::int64_t parse_clock(std::string_view text) {
    static constexpr std::array<std::int64_t, 3> kPlaces = {kSecondsPerHour, kSecondsPerMinute, 1};
    std::int64_t total = 0;
    std::size_t place = 0;
    std::size_t start = 0;
    while (place < kPlaces.size() && start <= text.size()) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        total = saturating_add(
            total, scaled_seconds(read_count(text.substr(start, colon - start)), kPlaces[place]));
        ++place;
        start = colon + 1;
    }
    return total;
}

void append_part(std::string& out, std::int64_t count, std::string_view unit) {
    if (!out.empty()) out += ' ';
    out += std::to_string(count);
    out += ' ';
    out += unit;
    if (count != 1) out += 's';
}

}  // namespace

std::int64_t parse_interval_seconds(std::string_view text) {
    text = trim_quotes(trim(text));
    if (const auto seconds = parse_int64_literal(text)) return *seconds;
    if (text.find(':') != std::string_view::npos && text.find(' ') == std::string_view::npos) {
        return parse_clock(text);
    }
    const std::vector<std::string_view> words = split_words(text);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        const std::string_view unit = i + 1 < words.size() ? words[i + 1] : std::string_view{};
        total = saturating_add(total, scaled_seconds(read_count(words[i]), unit_seconds(unit)));
    }
    return total;
}

std::string format_interval(std::int64_t seconds) {
    std::string out;
    std::int64_t rest = seconds;
    if (rest >= kSecondsPerDay) {
        append_part(out, rest / kSecondsPerDay, "day");
        rest %= kSecondsPerDay;
    }
    if (rest >= kSecondsPerHour) {
        append_part(out, rest / kSecondsPerHour, "hour");
        rest %= kSecondsPerHour;
    }
    if (rest >= kSecondsPerMinute) {
        append_part(out, rest / kSecondsPerMinute, "min");
        rest %= kSecondsPerMinute;
    }
    if (rest > 0 || out.empty()) append_part(out, rest, "sec");
    return out;
}

}  // namespace kivdb
