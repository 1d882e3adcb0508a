// SCRAM-SHA-256 verifier texts for stored account passwords:
// "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", salt and keys in base64.
// The same text form the PostgreSQL door reads for the administrator's credentials.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "crypto/zeroize.h"

namespace kivdb {

inline constexpr std::uint32_t kAccountScramIterations = 4096;

// The keys a server keeps to check a client's proof, zeroed when dropped.
struct ScramKeys {
    SecretArray<kSha256DigestSize> stored_key;  // SHA-256(HMAC(SaltedPassword, "Client Key"))
    SecretArray<kSha256DigestSize> server_key;  // HMAC(SaltedPassword, "Server Key")
};

// The keys of `password`, SaltedPassword being PBKDF2-HMAC-SHA-256 over `salt` and
// `iterations`.
ScramKeys derive_scram_keys(std::string_view password, ByteView salt, std::uint32_t iterations);

// "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", salt and keys in base64.
std::string scram_verifier_text(std::uint32_t iterations, ByteView salt, const ScramKeys& keys);

// The verifier of `password` under a fresh random 16-byte salt. Fails only when no random salt
// can be had.
Result<std::string> make_scram_verifier(std::string_view password);

// Whether `text` has the verifier's shape: the prefix, a decimal iteration count, a base64 salt
// and two base64 keys of 32 bytes each.
bool is_scram_verifier(std::string_view text);

}  // namespace kivdb
