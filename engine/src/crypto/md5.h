// MD5 (RFC 1321). Not for security: it serves the MD5() SQL function and digests that
// clients compare with PostgreSQL's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

std::array<std::uint8_t, 16> md5_digest(std::string_view data);
// The digest as 32 lower-case hex digits.
std::string md5_hex(std::string_view data);

}  // namespace kivdb
