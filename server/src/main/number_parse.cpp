// Reading unsigned numbers from settings and tool output.
#include "main/number_parse.h"

namespace qorkiv {

// Builds the value digit by digit and stops at the first character that is not a digit or that
// would pass the limit.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max_value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // With max_value 255, value 25 and digit 6, (255 - 6) / 10 is 24, so 256 is refused before
        // it is computed.
        if (value > (max_value - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace qorkiv
