// Reading, writing and ordering TIME WITH TIME ZONE values.
#include "core/zoned_time.h"

#include <optional>

#include "core/date_codec.h"
#include "core/datetime_input.h"
#include "core/time_of_day.h"

namespace kivdb {
namespace {

// The TIME reader's refusal in timetz's words.
std::string timetz_error(std::string message) {
    // Just the prefix is swapped, so whatever follows it in the message is kept. A message with
    // another beginning passes unchanged.
    constexpr std::string_view kTimeSyntax = "invalid input syntax for type time:";
    if (message.starts_with(kTimeSyntax)) {
        message.replace(0, kTimeSyntax.size(),
                        "invalid input syntax for type time with time zone:");
    }
    return message;
}

}  // namespace

Result<ZonedTime> parse_zoned_time(std::string_view text) {
    Result<DateTimeFields> fields = read_datetime(text, DateTimeInput::Time);
    if (!fields) return Error{timetz_error(fields.error())};
    const TimestampParts& p = fields->parts;
    // For 12:30:00+02 this gives 45,000 seconds, or 45,000,000,000 microseconds. The value is
    // local time; the offset is stored beside it and not subtracted.
    const std::int64_t micros =
        ((p.hour * 60 + p.minute) * 60 + p.second) * kMicrosPerSecond + p.micro;
    if (micros < 0 || micros > kLastTimeOfDay) {
        return Error{"date/time field value out of range: \"" + std::string(text) + "\""};
    }
    // The reader gives a time of day the session's offset when it names no zone.
    return ZonedTime{micros, p.offset.value_or(0)};
}

std::string format_zoned_time(const ZonedTime& value) {
    return format_time_of_day(value.micros) + format_utc_offset(value.offset);
}

int compare_zoned_times(const ZonedTime& a, const ZonedTime& b) {
    // Subtracting the offset gives UTC, so 12:00+02 and 10:00+00 meet at 10:00. The result is not
    // wrapped into one day: 01:00+02 becomes minus one hour and sorts before 00:00+00.
    const std::int64_t x = a.micros - a.offset * kMicrosPerSecond;
    const std::int64_t y = b.micros - b.offset * kMicrosPerSecond;
    if (x != y) return x < y ? -1 : 1;
    // PostgreSQL keeps the zone as seconds west: the greater zone is the smaller offset.
    if (a.offset != b.offset) return a.offset > b.offset ? -1 : 1;
    return 0;
}

std::optional<ZonedTime> written_zoned_time(std::string_view text) {
    // HH:MM:SS fills the first eight characters, so the sign of the offset is looked for from
    // index 8, past any fraction.
    const std::size_t sign = text.size() > 8 ? text.find_first_of("+-", 8) : std::string_view::npos;
    if (sign == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> micros = time_text_micros(text.substr(0, sign));
    const std::optional<std::int64_t> offset = timestamp_utc_offset(text);
    if (!micros || !offset) return std::nullopt;
    return ZonedTime{*micros, *offset};
}

// Tries the short reader for the written form first, since comparing stored values calls this for
// both sides. Other spellings go through the full reader, and unreadable text becomes a default
// ZonedTime instead of an error.
ZonedTime stored_zoned_time(std::string_view text) {
    if (const std::optional<ZonedTime> written = written_zoned_time(text)) return *written;
    const Result<ZonedTime> read = parse_zoned_time(text);
    return read ? *read : ZonedTime{};
}

// Reading and rewriting brings different spellings into one stored form, which written_zoned_time
// can then read back.
Result<std::string> zoned_time_text(std::string_view text) {
    const Result<ZonedTime> value = parse_zoned_time(text);
    if (!value) return Error{value.error()};
    return format_zoned_time(*value);
}

}  // namespace kivdb
