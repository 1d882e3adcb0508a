// Refusing texts that are not UTF-8.
#include "core/text_encoding.h"

#include <algorithm>

#include "core/text_util.h"

namespace kivdb {

namespace {

// The length of the character a lead byte announces, as PostgreSQL reads it.
std::size_t announced_length(unsigned char lead) {
    // Only the marker bits are tested, so 0xC0 announces two bytes although it starts no valid
    // character. Continuation bytes and 0xFF fall through to 1.
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

std::size_t first_invalid_text_byte(std::string_view text) {
    // find gives npos, the largest size, when there is no zero byte, so the minimum is then the
    // UTF-8 result.
    return std::min(first_invalid_utf8(text), text.find('\0'));
}

std::optional<std::string> invalid_utf8_message(std::string_view text) {
    const std::size_t bad = first_invalid_text_byte(text);
    if (bad >= text.size()) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    // A character cut off by the end of the text shows only the bytes that are left.
    const std::size_t end =
        std::min(text.size(), bad + announced_length(static_cast<unsigned char>(text[bad])));
    std::string message = "invalid byte sequence for encoding \"UTF8\": ";
    for (std::size_t i = bad; i < end; ++i) {
        // Without the cast a signed char would make the shift below yield a negative index.
        const auto b = static_cast<unsigned char>(text[i]);
        if (i > bad) message += ' ';
        message += "0x";
        message += kHex[b >> 4];
        message += kHex[b & 0xF];
    }
    return message;
}

}  // namespace kivdb
