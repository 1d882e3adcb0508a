/*
 * Pads text with blanks to a width counted in UTF-8 characters rather than bytes, and strips
 * trailing blanks again.
 */
#include "core/char_padding.h"

namespace kivdb {
namespace {

std::size_t characters_in(std::string_view text) {
    std::size_t chars = 0;
    for (const char c : text) {
        // A continuation byte (10xxxxxx) belongs to the character before it.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

}  // namespace

std::string blank_padded(std::string_view text, std::size_t n) {
    std::string out(text);
    const std::size_t chars = characters_in(text);
    // The test keeps the unsigned subtraction from wrapping; a two-byte "é" padded to 3 gets two
    // blanks.
    if (chars < n) out.append(n - chars, ' ');
    return out;
}

std::string_view without_blank_padding(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace kivdb
