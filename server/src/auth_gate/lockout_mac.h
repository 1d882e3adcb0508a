// The keyed MAC that names lockout files and proves they were written by this server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/siphash.h"

namespace qorkiv {

using LockoutKey = kivdb::SipHashKey;

// The built-in key, used unless the `security.lockout_key` setting gives another. Every server
// that is to read the same lockout directory must use the same key.
inline constexpr LockoutKey kDefaultLockoutKey = {'Q', 'o', 'r', 'k', 'i', 'v', 'D', 'B',
                                                  '-', 'l', 'o', 'c', 'k', 'o', 'u', 't'};

// SipHash-2-4 of `text` under `key`.
std::uint64_t lockout_mac(const LockoutKey& key, std::string_view text);

// A MAC as 16 lower-case hexadecimal digits, zero-padded.
std::string mac_hex(std::uint64_t mac);

}  // namespace qorkiv
