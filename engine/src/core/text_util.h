// Byte-level text helpers shared by the engine: white space, ASCII case folding, UTF-8 boundaries.
//
// Statement texts are UTF-8. Case folding here touches only the ASCII letters, so a folded
// copy has the same length as its original and every byte offset found in the copy is valid
// in the original. Nothing here allocates except the functions that return a std::string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivdb {

// Length in bytes of the Unicode White_Space character starting at `pos`, or 0 when the
// character there is not white space (or `pos` is past the end).
std::size_t whitespace_length_at(std::string_view text, std::size_t pos);
// Length in bytes of the Unicode White_Space character that ends just before `end`, or 0.
std::size_t whitespace_length_before(std::string_view text, std::size_t end);

// Removes Unicode White_Space from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters, digits and "_": the bytes that continue an SQL word. Non-ASCII bytes count too,
// so a keyword is never found in the middle of a name written with accented letters.
constexpr bool is_word_byte(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Copies with the ASCII letters folded; all other bytes (UTF-8 included) are unchanged.
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// ASCII case-insensitive equality and prefix test; non-ASCII bytes must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
// First offset at or after `from` where `needle` occurs, ASCII case-insensitively.
std::string_view::size_type ifind_ascii(std::string_view text, std::string_view needle,
                                        std::size_t from = 0);

// Whether `pos` (0..size) falls on a UTF-8 character boundary (not a continuation byte).
bool is_char_boundary(std::string_view text, std::size_t pos);
// The largest character boundary at or below `pos` (clamped to the text's length).
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);
// The text cut to at most `max_bytes` without splitting a character.
std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);
// The first `max_chars` characters of UTF-8 text (all of it when it has fewer).
std::string_view first_utf8_chars(std::string_view text, std::size_t max_chars);

// A copy in which every invalid UTF-8 sequence is replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
// Offset of the first byte that starts no valid UTF-8 sequence; the text's size when it is valid.
std::size_t first_invalid_utf8(std::string_view text);

}  // namespace kivdb
