// Exact decimal rounding on digit strings.
#include "expr/functions/decimal_text.h"

#include <algorithm>

#include "core/number_text.h"
#include "core/text_util.h"

namespace kivdb::fn {
namespace {

// Rounds numbers by working on their written digits. A text is first split into sign, whole digits
// and decimals, and the exponent, rounding and sign functions all build on that split. A raw text
// goes through positional_decimal first, which keeps a plain decimal, writes out an exponent, and
// only then falls back to reading a double. Rounding and sign tests expect that positional form
// and take a text they cannot split as zero.
struct DecimalParts {
    bool negative = false;
    std::string int_digits;   // without leading zeros; empty for zero
    std::string frac_digits;  // as written
};

// Sign, digits, an optional point and digits; at least one digit.
std::optional<DecimalParts> split_plain(std::string_view text) {
    DecimalParts parts;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        parts.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view int_part = text.substr(0, point);
    const std::string_view frac_part =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // "5." and ".5" pass with one side empty, while "", "-" and "." are refused here. A second
    // point ends up in frac_part and fails the digit test below.
    if (int_part.empty() && frac_part.empty()) return std::nullopt;
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(c); });
    };
    if (!digits(int_part) || !digits(frac_part)) return std::nullopt;
    const std::size_t first = int_part.find_first_not_of('0');
    parts.int_digits = first == std::string_view::npos ? "" : std::string(int_part.substr(first));
    parts.frac_digits = std::string(frac_part);
    return parts;
}

// Adds one unit in the last place of a digit string ("199" -> "200", "99" -> "100").
void increment(std::string& digits) {
    // Carries leftwards through the nines. When every digit was a 9, the loop ends with zeros only
    // and the insert makes the string one digit longer, which callers must allow for.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

bool rounds_up(RoundMode mode, bool negative, char first_dropped, bool any_dropped) {
    // The answer concerns the magnitude, since the sign is kept apart: Down on -1.1 must grow 1 to
    // 2 to reach -2. Half needs only the first dropped digit, but Down and Up need to know whether
    // anything nonzero was dropped, so that 2.00 stays 2.
    switch (mode) {
        case RoundMode::HalfAwayFromZero:
            return first_dropped >= '5';
        case RoundMode::TowardZero:
            return false;
        case RoundMode::Down:
            return negative && any_dropped;
        case RoundMode::Up:
            return !negative && any_dropped;
    }
    return false;
}

// "1.5e3" as "1500" and "25e-3" as "0.025", exactly from the written digits; exponents
// beyond kMaxExponent are left to the double reading.
constexpr std::int64_t kMaxExponent = 2000;

std::optional<std::string> expand_exponent(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos) return std::nullopt;
    auto parts = split_plain(text.substr(0, e));
    std::string_view exp_text = text.substr(e + 1);
    const bool exp_negative = !exp_text.empty() && exp_text.front() == '-';
    if (!exp_text.empty() && (exp_text.front() == '-' || exp_text.front() == '+'))
        exp_text.remove_prefix(1);
    // At most four exponent characters are read, so the sum below stays under 10000 before it is
    // compared with kMaxExponent.
    if (!parts || exp_text.empty() || exp_text.size() > 4) return std::nullopt;
    std::int64_t exponent = 0;
    for (const char c : exp_text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        exponent = exponent * 10 + (c - '0');
    }
    if (exponent > kMaxExponent) return std::nullopt;
    if (exp_negative) exponent = -exponent;
    std::string digits = parts->int_digits + parts->frac_digits;
    // The point's position counted from the start of digits. "1.5e3" has digits "15" and point 1 +
    // 3 = 4, so two zeros are appended; "25e-3" has point 2 - 3 = -1, so one zero goes in front
    // and the point moves to 0.
    std::int64_t point = static_cast<std::int64_t>(parts->int_digits.size()) + exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (point > static_cast<std::int64_t>(digits.size()))
        digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
    const auto cut = static_cast<std::size_t>(point);
    std::string out = parts->negative ? "-" : "";
    out += cut == 0 ? "0" : digits.substr(0, cut);
    if (cut < digits.size()) out += "." + digits.substr(cut);
    return out;
}

}  // namespace

std::optional<std::string> positional_decimal(std::string_view number) {
    number = trim(number);
    if (split_plain(number)) return std::string(number);
    if (auto expanded = expand_exponent(number)) return expanded;
    const auto v = parse_float_literal(number);
    // NaN differs from itself, and infinity minus infinity is NaN, so both tests together let only
    // finite values through.
    if (!v || *v != *v || *v - *v != 0) return std::nullopt;
    return float_to_text(*v);
}

std::string round_decimal(std::string_view number, std::int32_t places, RoundMode mode) {
    const auto parts = split_plain(trim(number)).value_or(DecimalParts{});
    // Rounding to a place above the first digit gives the same as one place above it.
    const auto lowest = -static_cast<std::int64_t>(parts.int_digits.size()) - 1;
    // The clamp also bounds how many zeros the appends below can write.
    places = static_cast<std::int32_t>(std::clamp<std::int64_t>(places, lowest, kMaxRoundPlaces));
    // The value is `digits` x 10^-scale.
    std::string digits = parts.int_digits + parts.frac_digits;
    const auto scale = static_cast<std::int64_t>(parts.frac_digits.size());
    if (places >= scale) {
        digits.append(static_cast<std::size_t>(places - scale), '0');
    } else {
        const auto drop = static_cast<std::size_t>(scale - places);
        // Pads so that at least one digit stays in front of the cut. Rounding 99 to places -2
        // drops 2 digits: "99" becomes "099", the kept "0" is raised to "1", and two zeros give
        // "100".
        if (digits.size() <= drop) digits.insert(0, drop + 1 - digits.size(), '0');
        const std::size_t cut = digits.size() - drop;
        const bool any_dropped = digits.find_first_not_of('0', cut) != std::string::npos;
        // For 2.675 at 2 places, digits is "2675" and cut is 3, so the dropped '5' raises "267" to
        // "268".
        const bool up = rounds_up(mode, parts.negative, digits[cut], any_dropped);
        digits.resize(cut);
        if (up) increment(digits);
        if (places < 0) digits.append(static_cast<std::size_t>(-places), '0');
    }
    const auto frac = static_cast<std::size_t>(std::max<std::int32_t>(places, 0));
    // Leaves a digit before the point: 0.5 at 3 places is "500" here and becomes "0500", giving
    // "0.500".
    if (digits.size() <= frac) digits.insert(0, frac + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - frac);
    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    // Tested after rounding, so -0.4 at 0 places gives "0" and not "-0".
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string out = parts.negative && !zero ? "-" : "";
    out += whole;
    if (frac > 0) out += "." + digits.substr(digits.size() - frac);
    return out;
}

int decimal_sign(std::string_view number) {
    const auto parts = split_plain(trim(number));
    if (!parts) return 0;
    const bool zero =
        parts->int_digits.empty() && parts->frac_digits.find_first_not_of('0') == std::string::npos;
    return zero ? 0 : parts->negative ? -1 : 1;
}

}  // namespace kivdb::fn
