// Where in the client's statement text a failure lies, so that clients can draw a caret under it;
// the doors send it with the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>


namespace kivdb {

// The 1-based character position in `raw` of the token or name a failure's message quotes
// (syntax error at or near "x", column or relation "x" does not exist, ...), found as a whole
// word outside literals and comments; 0 when the message quotes none or `raw` does not hold it.
std::uint32_t error_position(std::string_view raw, std::string_view message);

// How many characters UTF-8 text holds (bytes that continue no character).
std::size_t utf8_char_count(std::string_view text);

}  // namespace kivdb
