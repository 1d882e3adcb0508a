// SipHash-2-4: a keyed 64-bit hash, used where a short MAC names or guards a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

using SipHashKey = std::array<std::uint8_t, 16>;

// SipHash-2-4 of `data` under the 128-bit `key` (the published algorithm: key and message words
// little-endian, output the XOR of the four state words). Pure; no failure.
std::uint64_t siphash24(const SipHashKey& key, ByteView data);

// A key written as 32 hexadecimal digits, bytes in order; nothing for any other text.
std::optional<SipHashKey> parse_siphash_key(std::string_view hex);

}  // namespace kivdb
