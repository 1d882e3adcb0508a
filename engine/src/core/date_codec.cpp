// DATE, TIMESTAMP and TIMESTAMPTZ payloads (2000 epoch) to and from text.
#include "core/date_codec.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "core/calendar.h"
#include "core/number_text.h"
#include "core/saturating_math.h"
#include "core/text_util.h"
#include "core/time_zone.h"

namespace kivdb {

namespace {

constexpr std::int64_t kDefaultYear = 2000;
// days_from_civil(2000, 1, 1): the distance of our epoch from the calendar's 1970 epoch.
constexpr std::int64_t kEpoch2000From1970 = 10'957;

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
    return text;
}

// The first word of `text` (up to white space), and the rest after that white space.
std::string_view first_word(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && whitespace_length_at(text, end) == 0) ++end;
    return text.substr(0, end);
}

std::string_view second_word(std::string_view text) {
    const std::string_view first = first_word(text);
    return first_word(trim_start(text.substr(first.size())));
}

std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// The date part of an ISO text ends at its "T"; the time part follows it.
std::size_t iso_separator(std::string_view word) {
    const std::size_t t = word.find_first_of("Tt");
    return t == std::string_view::npos ? word.size() : t;
}

std::int64_t read_year(std::string_view piece) {
    const auto year = parse_int64_literal(trim(piece));
    if (!year || *year < std::numeric_limits<std::int32_t>::min() ||
        *year > std::numeric_limits<std::int32_t>::max()) {
        return kDefaultYear;
    }
    return *year;
}

// Seconds with their fraction, in microseconds: those of "07", "07.250" or "07.25+00". A zone
// offset after them, which a timestamp without time zone ignores as PostgreSQL does, does not
// hide them.
std::int64_t read_seconds(std::string_view piece) {
    const std::size_t digits_end = std::min(piece.find_first_not_of("0123456789"), piece.size());
    const std::int64_t whole = parse_int64_literal(piece.substr(0, digits_end)).value_or(0);
    std::int64_t fraction = 0;
    if (digits_end < piece.size() && piece[digits_end] == '.') {
        const std::string_view rest = piece.substr(digits_end + 1);
        fraction = fraction_micros(rest.substr(0, std::min(rest.find_first_not_of("0123456789"), rest.size())));
    }
    return saturating_add(saturating_mul(whole, kMicrosPerSecond), fraction);
}

std::int64_t time_of_day(std::string_view clock) {
    // A zone written right after the clock ("12:00-05:30") is no piece of it.
    clock = clock.substr(0, clock.find_first_of("+-", 1));
    const std::vector<std::string_view> pieces = split_at(clock, ':');
    if (pieces.size() < 2) return 0;
    constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
    std::int64_t total =
        saturating_mul(parse_int64_literal(pieces[0]).value_or(0), 60 * kMicrosPerMinute);
    const std::string_view minutes = pieces[1].substr(0, pieces[1].find_first_not_of("0123456789"));
    total = saturating_add(total, saturating_mul(parse_int64_literal(minutes).value_or(0),
                                                 kMicrosPerMinute));
    if (pieces.size() >= 3) total = saturating_add(total, read_seconds(pieces[2]));
    return total;
}

// The offset digits after the sign: "02", "0530", "05:30", "05:30:15".
std::optional<std::int64_t> offset_seconds(std::string_view digits) {
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t part = 0;
    std::size_t pos = 0;
    while (pos < digits.size() && part < 3) {
        std::size_t run = 0;
        while (pos + run < digits.size() && is_ascii_digit(digits[pos + run]) && run < 2) ++run;
        if (run == 0) return std::nullopt;
        parts[part++] = *parse_int64_literal(digits.substr(pos, run));
        pos += run;
        if (pos < digits.size() && digits[pos] == ':') ++pos;
    }
    if (pos != digits.size() || part == 0 || parts[0] > 15 || parts[1] > 59 || parts[2] > 59) {
        return std::nullopt;
    }
    return parts[0] * 3'600 + parts[1] * 60 + parts[2];
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Appends `value` in decimal, zero-padded to at least `width` digits. Dates and clocks are
// printed for every row of a result, so they are written in place rather than joined from pieces.
void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
    char digits[20];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(written.ptr - digits);
    if (length < width) out.append(width - length, '0');
    out.append(digits, length);
}

void append_date(std::string& out, std::int64_t days) {
    // Clamped so that the shift to the 1970 epoch cannot overflow; civil_from_days clamps too.
    constexpr std::int64_t kLimit = std::int64_t{1} << 60;
    const CivilDate date = civil_from_days(std::clamp(days, -kLimit, kLimit) + kEpoch2000From1970);
    if (date.year < 0) out += '-';
    append_padded(out, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
    out += '-';
    append_padded(out, date.month, 2);
    out += '-';
    append_padded(out, date.day, 2);
}

void append_clock(std::string& out, std::uint64_t micros) {
    const std::uint64_t seconds = micros / kMicrosPerSecond;
    append_padded(out, seconds / 3'600, 2);
    out += ':';
    append_padded(out, seconds / 60 % 60, 2);
    out += ':';
    append_padded(out, seconds % 60, 2);
    if (std::uint64_t fraction = micros % kMicrosPerSecond; fraction != 0) {
        std::size_t width = 6;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        out += '.';
        append_padded(out, fraction, width);
    }
}

// The local time of `micros` as format_timestamp writes it.
void append_timestamp(std::string& out, std::int64_t micros) {
    // Split without multiplying back: days * kMicrosPerDay overflows at the ends of the range.
    const std::int64_t days = floor_div(micros, kMicrosPerDay);
    const std::int64_t micro_of_day = ((micros % kMicrosPerDay) + kMicrosPerDay) % kMicrosPerDay;
    append_date(out, days);
    out += ' ';
    append_clock(out, static_cast<std::uint64_t>(micro_of_day));
}

void append_utc_offset(std::string& out, std::int64_t offset_seconds) {
    const std::uint64_t magnitude = static_cast<std::uint64_t>(offset_seconds < 0 ? -offset_seconds : offset_seconds);
    out += offset_seconds < 0 ? '-' : '+';
    append_padded(out, magnitude / 3'600, 2);
    if (magnitude % 3'600 != 0) {
        out += ':';
        append_padded(out, magnitude / 60 % 60, 2);
    }
    if (magnitude % 60 != 0) {
        out += ':';
        append_padded(out, magnitude % 60, 2);
    }
}

// Room for the longest date and time PostgreSQL's range prints, with a fraction and an offset.
constexpr std::size_t kTimestampRoom = 40;

}  // namespace

std::int64_t parse_date(std::string_view text) {
    const std::string_view trimmed = trim_quotes(trim(text));
    const std::vector<std::string_view> pieces = split_at(trimmed, '-');
    if (pieces.size() < 3) return 0;
    const std::int64_t year = read_year(pieces[0]);
    const std::uint32_t month = parse_u32(pieces[1]).value_or(1);
    const std::string_view day_word = first_word(trim_start(pieces[2]));
    const std::uint32_t day = parse_u32(day_word.substr(0, iso_separator(day_word))).value_or(1);
    const std::int64_t first_of_month = days_from_civil(year, month, 1);
    return first_of_month - kEpoch2000From1970 + (day == 0 ? 0 : std::int64_t{day} - 1);
}

std::string format_date(std::int64_t days) {
    std::string out;
    append_date(out, days);
    return out;
}

std::int64_t parse_timestamp(std::string_view text) {
    const std::string_view trimmed = trim(text);
    const std::int64_t days = parse_date(trimmed);
    std::string_view clock = second_word(trimmed);
    if (clock.empty()) {
        const std::string_view word = first_word(trimmed);
        const std::size_t t = iso_separator(word);
        if (t < word.size()) clock = word.substr(t + 1);
    }
    return saturating_add(saturating_mul(days, kMicrosPerDay), time_of_day(clock));
}

std::string format_clock(std::uint64_t micros) {
    std::string out;
    append_clock(out, micros);
    return out;
}

std::string format_timestamp(std::int64_t micros) {
    std::string out;
    out.reserve(kTimestampRoom);
    append_timestamp(out, micros);
    return out;
}

std::int64_t fraction_micros(std::string_view digits) {
    std::int64_t micros = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        micros = micros * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    // Half a microsecond rounds to the even one, as PostgreSQL rounds.
    if (digits.size() > 6) {
        const bool above_half = digits[6] > '5' ||
                                (digits[6] == '5' && digits.find_first_not_of('0', 7) != std::string_view::npos);
        if (above_half || (digits[6] == '5' && micros % 2 == 1)) ++micros;
    }
    return micros;
}

std::optional<std::int64_t> timestamp_utc_offset(std::string_view text) {
    text = trim_quotes(trim(text));
    if (text.ends_with('Z') || text.ends_with('z')) return 0;
    for (const std::string_view word : {"UTC", "GMT"}) {
        if (text.size() > word.size() && iequals_ascii(text.substr(text.size() - word.size()), word)) {
            return 0;
        }
    }
    // The offset follows the time of day: its sign comes after the last ":" of the clock.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::size_t sign = text.find_first_of("+-", colon);
    if (sign == std::string_view::npos) return std::nullopt;
    const std::optional<std::int64_t> seconds = offset_seconds(trim(text.substr(sign + 1)));
    if (!seconds) return std::nullopt;
    return text[sign] == '-' ? -*seconds : *seconds;
}

std::string format_utc_offset(std::int64_t offset_seconds) {
    std::string out;
    append_utc_offset(out, offset_seconds);
    return out;
}

std::int64_t parse_timestamptz(std::string_view text) {
    const std::int64_t local = parse_timestamp(text);
    const std::optional<Result<TimeZone>> written = written_zone(text);
    if (written && *written) return (*written)->utc_of_local(local);
    return session_time_zone().utc_of_local(local);
}

std::string format_timestamptz(std::int64_t micros) {
    const std::int64_t offset = session_time_zone().offset_at(micros);
    std::string out;
    out.reserve(kTimestampRoom);
    append_timestamp(out, saturating_add(micros, offset * kMicrosPerSecond));
    append_utc_offset(out, offset);
    return out;
}

std::int64_t micros_from_whole_seconds(std::int64_t seconds) {
    return saturating_mul(seconds, kMicrosPerSecond);
}

bool holds_whole_seconds_before_micros(std::uint8_t type_code) {
    // The codes of TIMESTAMP and INTERVAL, fixed in every file version.
    return type_code == 7 || type_code == 16;
}

}  // namespace kivdb
