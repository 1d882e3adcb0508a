// Interval text to months, days and microseconds, and back to PostgreSQL's words.
#include "core/interval.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/date_codec.h"
#include "core/number_text.h"
#include "core/saturating_math.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::int64_t kDaysPerMonth = 30;
constexpr std::int64_t kMicrosPerHour = 3'600 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;

enum class Field : std::uint8_t { Months, Days, Micros };

struct Unit {
    std::string_view name;
    Field field;
    std::int64_t per;  // months, days or microseconds the unit is worth
};

constexpr std::array<Unit, 23> kUnits = {{
    {"y", Field::Months, 12},          {"yr", Field::Months, 12},
    {"year", Field::Months, 12},       {"mon", Field::Months, 1},
    {"month", Field::Months, 1},       {"w", Field::Days, 7},
    {"wk", Field::Days, 7},            {"week", Field::Days, 7},
    {"d", Field::Days, 1},             {"day", Field::Days, 1},
    {"h", Field::Micros, kMicrosPerHour},
    {"hr", Field::Micros, kMicrosPerHour},
    {"hour", Field::Micros, kMicrosPerHour},
    {"m", Field::Micros, kMicrosPerMinute},
    {"min", Field::Micros, kMicrosPerMinute},
    {"minute", Field::Micros, kMicrosPerMinute},
    {"", Field::Micros, kMicrosPerSecond},
    {"sec", Field::Micros, kMicrosPerSecond},
    {"second", Field::Micros, kMicrosPerSecond},
    {"ms", Field::Micros, 1'000},
    {"millisecond", Field::Micros, 1'000},
    {"us", Field::Micros, 1},
    {"microsecond", Field::Micros, 1},
}};

constexpr Unit kSecondUnit = {"second", Field::Micros, kMicrosPerSecond};

const Unit* exact_unit(std::string_view name) {
    for (const Unit& u : kUnits) {
        if (iequals_ascii(name, u.name)) return &u;
    }
    return nullptr;
}

// The unit as written ("ms", "hours", "secs"); an unknown word counts as seconds.
const Unit& unit_named(std::string_view name) {
    if (const Unit* u = exact_unit(name)) return *u;
    if (name.size() > 1 && ascii_lower(name.back()) == 's') {
        if (const Unit* u = exact_unit(name.substr(0, name.size() - 1))) return *u;
    }
    return kSecondUnit;
}

// count x per as a whole number, rounded and clamped to the 64-bit range; NaN counts 0.
std::int64_t clamp_round(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::llround(value));
}

// Adds `count` of `unit`, spilling a fraction of a month into days and of a day into time.
void add_count(IntervalParts& out, double count, const Unit& unit) {
    switch (unit.field) {
        case Field::Months: {
            const double months = count * static_cast<double>(unit.per);
            const double whole = std::trunc(months);
            out.months = saturating_add(out.months, clamp_round(whole));
            add_count(out, (months - whole) * kDaysPerMonth, {"day", Field::Days, 1});
            return;
        }
        case Field::Days: {
            const double days = count * static_cast<double>(unit.per);
            const double whole = std::trunc(days);
            out.days = saturating_add(out.days, clamp_round(whole));
            out.micros = saturating_add(
                out.micros, clamp_round((days - whole) * static_cast<double>(kMicrosPerDay)));
            return;
        }
        case Field::Micros:
            out.micros = saturating_add(out.micros, clamp_round(count * static_cast<double>(unit.per)));
            return;
    }
}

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

// "[-]H:M[:S[.f]]" in microseconds.
std::int64_t parse_clock(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    static constexpr std::array<std::int64_t, 3> kPlaces = {kMicrosPerHour, kMicrosPerMinute,
                                                            kMicrosPerSecond};
    std::int64_t total = 0;
    std::size_t start = 0;
    for (std::size_t place = 0; place < kPlaces.size() && start <= text.size(); ++place) {
        const std::size_t colon = std::min(text.find(':', start), text.size());
        const double count = parse_float_literal(text.substr(start, colon - start)).value_or(0.0);
        total = saturating_add(total, clamp_round(count * static_cast<double>(kPlaces[place])));
        start = colon + 1;
    }
    return negative ? -total : total;
}

// One "number unit" field as PostgreSQL writes it: a "+" before a positive field that follows
// a negative one.
void append_field(std::string& out, std::int64_t count, std::string_view unit, bool& after_negative) {
    if (count == 0) return;
    if (!out.empty()) out += ' ';
    if (after_negative && count > 0 && !out.empty()) out += '+';
    out += std::to_string(count);
    out += ' ';
    out += unit;
    if (count != 1) out += 's';
    after_negative = count < 0;
}

}  // namespace

IntervalParts parse_interval(std::string_view text) {
    text = trim_quotes(trim(text));
    IntervalParts out;
    if (const auto seconds = parse_float_literal(text)) {
        add_count(out, *seconds, kSecondUnit);
        return out;
    }
    std::vector<std::string_view> words = split_words(text);
    if (!words.empty() && words.front() == "@") words.erase(words.begin());
    const bool ago = !words.empty() && iequals_ascii(words.back(), "ago");
    if (ago) words.pop_back();
    for (std::size_t i = 0; i < words.size();) {
        if (words[i].find(':') != std::string_view::npos) {
            out.micros = saturating_add(out.micros, parse_clock(words[i]));
            ++i;
            continue;
        }
        const std::string_view unit = i + 1 < words.size() ? words[i + 1] : std::string_view{};
        add_count(out, parse_float_literal(words[i]).value_or(0.0), unit_named(unit));
        i += 2;
    }
    if (ago) out = {-out.months, -out.days, -out.micros};
    return out;
}

std::string format_interval(const IntervalParts& interval) {
    std::string out;
    bool after_negative = false;
    append_field(out, interval.months / 12, "year", after_negative);
    append_field(out, interval.months % 12, "mon", after_negative);
    append_field(out, interval.days, "day", after_negative);
    if (interval.micros != 0 || out.empty()) {
        const bool negative = interval.micros < 0;
        const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(interval.micros)
                                                 : static_cast<std::uint64_t>(interval.micros);
        if (!out.empty()) out += ' ';
        if (negative) out += '-';
        else if (after_negative) out += '+';
        out += format_clock(magnitude);
    }
    return out;
}

std::int64_t interval_span_micros(const IntervalParts& interval) {
    const std::int64_t days =
        saturating_add(saturating_mul(interval.months, kDaysPerMonth), interval.days);
    return saturating_add(saturating_mul(days, kMicrosPerDay), interval.micros);
}

IntervalParts interval_from_micros(std::int64_t micros) {
    return {0, micros / kMicrosPerDay, micros % kMicrosPerDay};
}

std::optional<std::string> interval_range_error(const IntervalParts& interval) {
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    const auto outside = [](std::int64_t v) { return v < kLow || v > kHigh; };
    if (outside(interval.months) || outside(interval.days)) {
        return "interval field value out of range";
    }
    __extension__ using Int128 = __int128;
    const Int128 span = (Int128{interval.months} * kDaysPerMonth + interval.days) * kMicrosPerDay +
                        interval.micros;
    if (span < std::numeric_limits<std::int64_t>::min() ||
        span > std::numeric_limits<std::int64_t>::max()) {
        return "interval out of range";
    }
    return std::nullopt;
}

std::optional<std::string> interval_input_error(std::string_view literal) {
    std::optional<std::string> error = interval_range_error(parse_interval(literal));
    if (error && error->starts_with("interval field")) {
        *error += ": \"" + std::string(trim_quotes(trim(literal))) + "\"";
    }
    return error;
}

double interval_day_fields(const IntervalParts& interval) {
    const auto months = static_cast<std::uint32_t>(static_cast<std::int32_t>(interval.months));
    const auto days = static_cast<std::uint32_t>(static_cast<std::int32_t>(interval.days));
    return std::bit_cast<double>(std::uint64_t{months} << 32 | days);
}

IntervalParts interval_of_stored(std::int64_t span, double day_fields) {
    const auto bits = std::bit_cast<std::uint64_t>(day_fields);
    IntervalParts out;
    out.months = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    out.days = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    // The fields fitted when stored, so the difference is the microseconds field exactly; the
    // wrapping arithmetic keeps a corrupt file's value defined.
    const std::uint64_t whole_days = static_cast<std::uint64_t>(out.months * kDaysPerMonth + out.days);
    out.micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(span) -
                                           whole_days * static_cast<std::uint64_t>(kMicrosPerDay));
    return out;
}

double interval_day_fields_of_span(std::int64_t span) {
    return interval_day_fields(interval_from_micros(span));
}

}  // namespace kivdb
