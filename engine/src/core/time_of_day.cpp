// Reading and writing TIME values.
#include "core/time_of_day.h"

#include <algorithm>
#include <optional>

#include "core/datetime_input.h"
#include "core/text_util.h"

namespace kivdb {

Result<std::int64_t> parse_time_of_day(std::string_view text) {
    // The plain HH:MM:SS form is read directly; whatever it declines goes to the general reader,
    // which also supplies the error.
    if (const std::optional<std::int64_t> written = time_text_micros(text)) return *written;
    Result<DateTimeFields> fields = read_datetime(text, DateTimeInput::Time);
    if (!fields) return Error{fields.error()};
    const TimestampParts& p = fields->parts;
    // 12:34:56 is 754 minutes, then 45296 seconds, before scaling to microseconds.
    return ((p.hour * 60 + p.minute) * 60 + p.second) * kMicrosPerSecond + p.micro;
}

std::string format_time_of_day(std::int64_t micros) {
    // Clamping must precede the cast, or a negative value would become a huge unsigned one.
    return format_clock(
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(micros, 0, kLastTimeOfDay)));
}

std::optional<std::int64_t> time_text_micros(std::string_view text) {
    // The size test guards the indexing after it. A fraction needs one to six digits, so
    // "12:34:56." is declined.
    const bool shaped =
        text.size() >= 8 && text[2] == ':' && text[5] == ':' &&
        (text.size() == 8 || (text[8] == '.' && text.size() > 9 && text.size() <= 15));
    if (!shaped) return std::nullopt;
    std::int64_t fields[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const char hi = text[3 * k];
        const char lo = text[3 * k + 1];
        if (!is_ascii_digit(hi) || !is_ascii_digit(lo)) return std::nullopt;
        fields[k] = (hi - '0') * 10 + (lo - '0');
    }
    const std::string_view fraction = text.size() > 9 ? text.substr(9) : std::string_view{};
    if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::int64_t micros = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * kMicrosPerSecond +
                                fraction_micros(fraction);
    // Hours have no test of their own; the total against kLastTimeOfDay bounds them.
    if (fields[1] > 59 || fields[2] > 59 || micros > kLastTimeOfDay) return std::nullopt;
    return micros;
}

std::int64_t wrap_time_of_day(std::int64_t micros) {
    const std::int64_t r = micros % kMicrosPerDay;
    // The remainder keeps the sign of `micros`, so -1 becomes the last microsecond of the day.
    return r < 0 ? r + kMicrosPerDay : r;
}

}  // namespace kivdb
