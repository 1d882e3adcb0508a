// Millisecond time settings: their values and their texts.
#include "core/duration_setting.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/text_util.h"

namespace kivdb {

namespace {

// Converts between duration text and whole milliseconds through one unit table. Parsing splits the
// text into number and suffix, scales by the suffix's factor, rounds, then checks the range;
// formatting walks the same table in order. No state is kept between calls.
struct DurationUnit {
    std::string_view suffix;
    double ms;
};
// Largest first: SHOW gives the largest unit that divides the value.
constexpr std::array<DurationUnit, 6> kUnits = {
    {{"d", 86400000}, {"h", 3600000}, {"min", 60000}, {"s", 1000}, {"ms", 1}, {"us", 0.001}}};

Error invalid_value(std::string_view name, std::string_view text) {
    return Error{"invalid value for parameter \"" + std::string(name) + "\": \"" +
                 std::string(text) + "\""};
}

// Suffixes must match exactly, case included, so "MIN" is unknown.
std::optional<double> unit_scale(std::string_view unit) {
    if (unit.empty()) return 1.0;
    for (const DurationUnit& known : kUnits) {
        if (unit == known.suffix) return known.ms;
    }
    return std::nullopt;
}

}  // namespace

Result<std::uint64_t> parse_duration_ms(std::string_view name, std::string_view text) {
    const std::string_view trimmed = trim(text);
    double number = 0;
    // Parsing stops at the first character that cannot belong to the number: "1.5h" leaves "h",
    // giving 1.5 * 3600000 = 5400000.
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // The finiteness test is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || end == trimmed.data() || !std::isfinite(number)) {
        return invalid_value(name, text);
    }
    const std::string_view unit =
        trim(trimmed.substr(static_cast<std::size_t>(end - trimmed.data())));
    const std::optional<double> scale = unit_scale(unit);
    if (!scale) return invalid_value(name, text);
    // Under the default rounding mode ties go to even: 0.5 gives 0, 1.5 gives 2. An input of -0.4
    // becomes negative zero and passes as 0.
    const double ms = std::rint(number * *scale);
    if (ms < 0) {
        // Clamped first, since casting a double beyond the int64 range is undefined.
        return Error{std::to_string(static_cast<std::int64_t>(std::max(ms, -9.2e18))) +
                     " ms is outside the valid range for parameter \"" + std::string(name) +
                     "\" (0 .. " + std::to_string(kMaxDurationMs) + ")"};
    }
    if (ms > static_cast<double>(kMaxDurationMs)) return invalid_value(name, text);
    return static_cast<std::uint64_t>(ms);
}

std::string duration_text(std::uint64_t ms) {
    if (ms == 0) return "0";
    for (const DurationUnit& unit : kUnits) {
        const auto whole = static_cast<std::uint64_t>(unit.ms);
        // Microseconds truncate to 0 here, and the first test keeps them out of the modulo.
        if (whole >= 1 && ms % whole == 0)
            return std::to_string(ms / whole) + std::string(unit.suffix);
    }
    return std::to_string(ms) + "ms";
}

}  // namespace kivdb
