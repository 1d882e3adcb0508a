// Telling a text that is not UTF-8 from one that is, in the words PostgreSQL refuses it with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// Offset of the first byte a text may not hold: one that starts no valid UTF-8 sequence, or a
// zero byte; the text's size when there is none.
std::size_t first_invalid_text_byte(std::string_view text);

// Why `text` is no UTF-8 text, as PostgreSQL words it: "invalid byte sequence for encoding
// "UTF8": 0xe2 0x28 0xa1", the bytes its lead byte says the character has (as many as are
// left); nothing when the text is valid. Its family's SQLSTATE is 22021.
std::optional<std::string> invalid_utf8_message(std::string_view text);

}  // namespace kivdb
