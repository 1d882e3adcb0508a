// bcrypt (Provos and Mazieres, the "$2a$" form of OpenBSD and PostgreSQL's crypt): the
// expensive Blowfish key setup over libcrypto's Blowfish block function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

// Cost factors beyond this would keep a statement busy for minutes: they are refused.
inline constexpr int kMaxBcryptCost = 16;
inline constexpr int kMinBcryptCost = 4;

// The 60-character hash of `password` under a setting "$2a$NN$" + 22 salt characters ("$2b$"
// is read the same way); characters after the salt are ignored, so a stored hash serves as
// its own setting. Fails for a malformed setting or a cost outside 4..16. Passwords are
// used up to 72 bytes, as every bcrypt does.
Result<std::string> bcrypt_hash(std::string_view password, std::string_view setting);

// A setting "$2a$" + two-digit cost + "$" + the salt in bcrypt's base64 (29 characters).
std::string bcrypt_setting(int cost, const std::array<std::uint8_t, 16>& salt);

}  // namespace kivdb
