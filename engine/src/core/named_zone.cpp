// Zone names in date and time texts.
#include "core/named_zone.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/date_codec.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// A named zone's offset never changes when it is the same at instants a century apart and in
// both halves of a year.
bool has_fixed_offset(const TimeZone& zone) {
    constexpr std::array<std::int64_t, 6> kSamples = {-3'155'760'000, -1'577'880'000, 0,
                                                      15'768'000,     788'918'400,    804'686'400};
    for (const std::int64_t seconds : kSamples) {
        if (zone.offset_at(seconds * kMicrosPerSecond) != zone.offset_at(0)) return false;
    }
    return true;
}

// POSIX zone texts ("utc+3", "abc-03:30", "est5edt"): a name of anything but digits, signs and
// commas, an offset of hours west (up to a week) with optional minutes and seconds, and an
// optional daylight-saving name with its own optional offset.
std::size_t posix_name_end(std::string_view s, std::size_t i) {
    while (i < s.size() && !is_ascii_digit(s[i]) && !(s[i] == ',' || s[i] == '+' || s[i] == '-'))
        ++i;
    return i;
}

// The digits at `i` as a number of at most `max`.
std::optional<std::int64_t> posix_number(std::string_view s, std::size_t& i, std::int64_t max) {
    if (i >= s.size() || !is_ascii_digit(s[i])) return std::nullopt;
    std::int64_t v = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
        v = v * 10 + (s[i++] - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

std::optional<std::int64_t> posix_offset(std::string_view s, std::size_t& i) {
    const bool east = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const auto hours = posix_number(s, i, 167);
    if (!hours) return std::nullopt;
    std::int64_t west = *hours * 3600;
    if (i < s.size() && s[i] == ':') {
        ++i;
        const auto minutes = posix_number(s, i, 59);
        if (!minutes) return std::nullopt;
        west += *minutes * 60;
        if (i < s.size() && s[i] == ':') {
            ++i;
            const auto seconds = posix_number(s, i, 60);
            if (!seconds) return std::nullopt;
            west += *seconds;
        }
    }
    return east ? -west : west;
}

// The zone of a POSIX text, with the daylight-saving time it names.
std::optional<NamedZone> posix_zone(std::string_view s) {
    std::size_t i = posix_name_end(s, 0);
    if (i == s.size()) return std::nullopt;
    const std::optional<std::int64_t> west = posix_offset(s, i);
    if (!west) return std::nullopt;
    // Daylight-saving time is an hour east of standard time unless its offset is written.
    std::int64_t daylight_west = *west;
    if (i < s.size()) {
        const std::size_t dst_name = i;
        i = posix_name_end(s, i);
        if (i == dst_name) return std::nullopt;
        daylight_west = *west - 3600;
        if (i < s.size()) {
            const std::optional<std::int64_t> written = posix_offset(s, i);
            if (!written) return std::nullopt;
            daylight_west = *written;
        }
        if (i != s.size()) return std::nullopt;
    }
    if (daylight_west == *west) return NamedZone{TimeZone::fixed(-*west, std::string(s)), true};
    return NamedZone{TimeZone::with_daylight({-*west, -daylight_west}, std::string(s)), false};
}

}  // namespace

std::optional<NamedZone> zone_named_in_text(std::string_view name) {
    Result<TimeZone> zone = zone_by_name(name);
    if (zone) return NamedZone{*zone, has_fixed_offset(*zone)};
    return posix_zone(name);
}

}  // namespace kivdb
