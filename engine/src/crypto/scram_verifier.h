// SCRAM-SHA-256 verifier texts for stored account passwords:
// "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", salt and keys in base64.
// The same text form the PostgreSQL door reads for the administrator's credentials.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kivdb {

inline constexpr std::uint32_t kAccountScramIterations = 4096;

// The verifier of `password` under a fresh random 16-byte salt. Fails only when no random salt
// can be had.
Result<std::string> make_scram_verifier(std::string_view password);

// Whether `text` has the verifier's shape: the prefix, a decimal iteration count, a base64 salt
// and two base64 keys of 32 bytes each.
bool is_scram_verifier(std::string_view text);

}  // namespace kivdb
