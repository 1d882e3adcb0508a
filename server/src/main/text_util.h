// Small text helpers shared by the configuration reader and the client doors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorkiv {

// Removes leading and trailing white space (ASCII blanks, tabs, line ends, and the Unicode
// white-space characters U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
std::string_view trim_space(std::string_view text);

// Decodes client bytes as UTF-8, replacing every invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of at most max_bytes bytes that ends on a UTF-8 character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Unsigned decimal with an optional leading '+'; empty, signs, other characters or overflow of
// max_value give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max_value);

// ASCII-only upper-casing; other bytes are kept.
std::string ascii_upper(std::string_view text);

// ASCII case-insensitive equality.
bool equals_ignore_case(std::string_view a, std::string_view b);

}  // namespace qorkiv
