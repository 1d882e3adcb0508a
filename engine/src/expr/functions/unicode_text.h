// Characters of UTF-8 texts for the string functions: decoding to code points, encoding back
// and the case mappings of the Latin, Greek and Cyrillic alphabets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb::fn {

// The code points of a UTF-8 text; an invalid byte reads as U+FFFD and decoding goes on.
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(const std::vector<char32_t>& cps, std::size_t from = 0,
                        std::size_t count = static_cast<std::size_t>(-1));
std::size_t char_count(std::string_view text);
// Whether the code point is a Unicode scalar value (not a surrogate, at most U+10FFFF).
bool is_scalar_value(char32_t cp);

// Full case mappings: one character may become several (ß upper-cases to SS).
void append_upper(std::string& out, char32_t cp);
void append_lower(std::string& out, char32_t cp);
std::string upper_text(std::string_view text);
std::string lower_text(std::string_view text);

// Letters and digits: what continues a word for INITCAP.
bool is_letter(char32_t cp);
bool is_alphanumeric(char32_t cp);

}  // namespace kivdb::fn
