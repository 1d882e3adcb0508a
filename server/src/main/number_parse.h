// Reading unsigned numbers from settings and tool output.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qorkiv {

// Unsigned decimal with an optional leading '+'; empty, signs, other characters or overflow of
// max_value give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max_value);

}  // namespace qorkiv
