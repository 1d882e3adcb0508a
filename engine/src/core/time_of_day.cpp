// Reading and writing TIME values.
#include "core/time_of_day.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text_util.h"

namespace kivdb {

namespace {

enum class Meridian : std::uint8_t { None, Am, Pm };

struct Clock {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t micro = 0;
};

// What one word of the text turned out to be.
enum class Reading : std::uint8_t { Read, Syntax, Range };

struct TimeInput {
    std::optional<Clock> clock;
    Meridian meridian = Meridian::None;
};

bool all_digits(std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); });
}

std::int64_t digits_value(std::string_view s) {
    std::int64_t v = 0;
    for (const char c : s) v = v * 10 + (c - '0');
    return v;
}

// "SS" or "SS.fff": whole seconds and microseconds (an empty fraction, "06.", counts 0).
std::optional<std::pair<std::int64_t, std::int64_t>> read_seconds(std::string_view s) {
    const std::size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    if (!all_digits(whole)) return std::nullopt;
    std::int64_t micro = 0;
    if (point != std::string_view::npos) {
        const std::string_view fraction = s.substr(point + 1);
        if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        micro = fraction_micros(fraction);
    }
    return std::pair{digits_value(whole), micro};
}

// "H:M", "H:M:S[.f]", "M:S.f", "HHMM" or "HHMMSS[.f]".
std::optional<Clock> read_clock(std::string_view w) {
    Clock c;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t colon = w.find(':'); colon != std::string_view::npos; colon = w.find(':', start)) {
        pieces.push_back(w.substr(start, colon - start));
        start = colon + 1;
    }
    pieces.push_back(w.substr(start));
    if (pieces.size() == 1) {
        const std::string_view whole = w.substr(0, w.find('.'));
        if (whole.size() != 4 && whole.size() != 6) return std::nullopt;
        if (whole.size() == 4 && whole.size() != w.size()) return std::nullopt;
        if (!all_digits(whole)) return std::nullopt;
        c.hour = digits_value(whole.substr(0, 2));
        c.minute = digits_value(whole.substr(2, 2));
        if (whole.size() == 6) {
            const auto seconds = read_seconds(w.substr(4));
            if (!seconds) return std::nullopt;
            c.second = seconds->first;
            c.micro = seconds->second;
        }
        return c;
    }
    if (pieces.size() > 3 || !all_digits(pieces[0])) return std::nullopt;
    if (pieces.size() == 2 && pieces[1].find('.') != std::string_view::npos) {
        // Minutes and seconds with a fraction: "45:06.5".
        const auto seconds = read_seconds(pieces[1]);
        if (!seconds) return std::nullopt;
        c.minute = digits_value(pieces[0]);
        c.second = seconds->first;
        c.micro = seconds->second;
        return c;
    }
    if (!all_digits(pieces[1])) return std::nullopt;
    c.hour = digits_value(pieces[0]);
    c.minute = digits_value(pieces[1]);
    if (pieces.size() == 3) {
        const auto seconds = read_seconds(pieces[2]);
        if (!seconds) return std::nullopt;
        c.second = seconds->first;
        c.micro = seconds->second;
    }
    return c;
}

bool is_zone_word(std::string_view upper) {
    return upper == "Z" || upper == "UTC" || upper == "GMT" || upper == "ZULU";
}

// A numeric offset after the time: "+02", "-05:30", "+0530".
bool is_offset(std::string_view w) {
    return w.size() >= 2 && (w[0] == '+' || w[0] == '-') &&
           w.substr(1).find_first_not_of("0123456789:") == std::string_view::npos &&
           is_ascii_digit(w[1]);
}

// A date written before the time: "2024-01-01", "2024/01/01".
bool is_date_word(std::string_view w) {
    return w.size() >= 8 && is_ascii_digit(w[0]) && w.find(':') == std::string_view::npos &&
           (w.find('-') != std::string_view::npos || w.find('/') != std::string_view::npos) &&
           w.find_first_not_of("0123456789-/") == std::string_view::npos;
}

// What follows the clock in the same word: a meridian, a zone or nothing.
Reading read_suffix(std::string_view rest, TimeInput& in) {
    if (rest.empty()) return Reading::Read;
    const std::string upper = to_upper_ascii(rest);
    if (upper == "AM" || upper == "PM") {
        in.meridian = upper == "AM" ? Meridian::Am : Meridian::Pm;
        return Reading::Read;
    }
    return is_zone_word(upper) || is_offset(rest) ? Reading::Read : Reading::Syntax;
}

Reading read_word(std::string_view w, TimeInput& in) {
    const std::string upper = to_upper_ascii(w);
    if (upper == "ALLBALLS") {
        in.clock = Clock{};
        return Reading::Read;
    }
    if (upper == "AM" || upper == "PM") return read_suffix(w, in);
    if (in.clock) return is_zone_word(upper) || is_offset(w) ? Reading::Read : Reading::Syntax;
    if (is_date_word(w)) return Reading::Read;
    if ((w[0] == 'T' || w[0] == 't') && w.size() > 1 && is_ascii_digit(w[1])) w.remove_prefix(1);
    if (!is_ascii_digit(w[0])) return Reading::Syntax;
    std::size_t end = 0;
    while (end < w.size() && (is_ascii_digit(w[end]) || w[end] == ':' || w[end] == '.')) ++end;
    in.clock = read_clock(w.substr(0, end));
    if (!in.clock) return Reading::Syntax;
    return read_suffix(w.substr(end), in);
}

bool in_range(const Clock& c) {
    if (c.minute > 59 || c.second > 60) return false;
    return c.hour < 24 || (c.hour == 24 && c.minute == 0 && c.second == 0 && c.micro == 0);
}

}  // namespace

Result<std::int64_t> parse_time_of_day(std::string_view text) {
    const auto refusal = [&](Reading why) {
        return Error{(why == Reading::Range ? "date/time field value out of range: \""
                                            : "invalid input syntax for type time: \"") +
                     std::string(text) + "\""};
    };
    TimeInput in;
    std::string_view rest = trim(text);
    while (!rest.empty()) {
        const std::size_t blank = rest.find_first_of(" \t\n\r");
        const std::string_view word = rest.substr(0, blank);
        if (const Reading r = read_word(word, in); r != Reading::Read) return refusal(r);
        rest = blank == std::string_view::npos ? std::string_view{} : trim(rest.substr(blank));
    }
    if (!in.clock) return refusal(Reading::Syntax);
    Clock c = *in.clock;
    if (in.meridian != Meridian::None) {
        if (c.hour > 12) return refusal(Reading::Range);
        if (c.hour == 12) c.hour = 0;
        if (in.meridian == Meridian::Pm) c.hour += 12;
    }
    if (!in_range(c)) return refusal(Reading::Range);
    return ((c.hour * 60 + c.minute) * 60 + c.second) * kMicrosPerSecond + c.micro;
}

std::string format_time_of_day(std::int64_t micros) {
    return format_clock(static_cast<std::uint64_t>(std::clamp<std::int64_t>(micros, 0, kLastTimeOfDay)));
}

std::optional<std::int64_t> time_text_micros(std::string_view text) {
    const bool shaped = text.size() >= 8 && text[2] == ':' && text[5] == ':' &&
                        (text.size() == 8 || text[8] == '.');
    if (!shaped) return std::nullopt;
    const Result<std::int64_t> micros = parse_time_of_day(text);
    return micros ? std::optional(*micros) : std::nullopt;
}

std::int64_t wrap_time_of_day(std::int64_t micros) {
    const std::int64_t r = micros % kMicrosPerDay;
    return r < 0 ? r + kMicrosPerDay : r;
}

}  // namespace kivdb
