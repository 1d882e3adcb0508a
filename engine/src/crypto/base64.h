// Base64 with the standard alphabet and '=' padding (RFC 4648 section 4).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"

namespace kivdb {

// Four characters per three bytes; the last group padded with one or two '='.
std::string base64_encode(ByteView bytes);

// The bytes of a canonical encoding, or nullopt when the text is not one: its length must be a
// multiple of four, every character in the alphabet, '=' only as the last one or two, and the
// unused bits of the last group zero. No whitespace is skipped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kivdb
