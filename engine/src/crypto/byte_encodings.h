// The text forms of byte strings that SQL's ENCODE and DECODE name (hex, base64, escape) and
// the reading of a bytea value text ("\x" hex or escape form), with PostgreSQL's rules and
// messages.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/bytes.h"

namespace kivdb {

// `bytes` written in `format` (hex, base64 or escape, any letter case). base64 breaks its
// output into lines of 76 characters. Fails with "unrecognized encoding: \"x\"".
Result<std::string> encode_bytes(std::string_view format, ByteView bytes);

// The bytes `text` stands for in `format`. White space between hex pairs and base64
// characters is skipped. Fails with PostgreSQL's message for malformed input.
Result<std::string> decode_bytes(std::string_view format, std::string_view text);

// The bytes of a bytea value text: "\x" followed by hex pairs, or the escape form (a doubled
// backslash, or a backslash and three octal digits, stands for one byte).
Result<std::string> bytea_value_bytes(std::string_view text);

// The bytes as a bytea value text: "\x" and lower-case hex.
std::string bytea_text(ByteView bytes);
inline std::string bytea_text(std::string_view bytes) { return bytea_text(as_bytes(bytes)); }

}  // namespace kivdb
