// SCRAM-SHA-256 server credentials: derived from the administrator password or read from a
// stored verifier text ("SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "crypto/zeroize.h"

namespace qorkiv {

// What the server keeps to check a client's proof; never the password itself. Every byte is
// zeroed when the object is dropped.
struct ScramCredentials {
    kivdb::SecretBytes salt;
    kivdb::SecretArray<kivdb::kSha256DigestSize> stored_key;  // SHA-256(ClientKey)
    kivdb::SecretArray<kivdb::kSha256DigestSize> server_key;  // HMAC(SaltedPassword, "Server Key")
    std::uint32_t iterations = 0;
};

inline constexpr std::uint32_t kScramIterations = 4096;
inline constexpr std::size_t kScramSaltSize = 16;

// Credentials for the configured administrator password text. A text that is a well-formed
// verifier is read as one; anything else, a malformed verifier included, is a plain password
// hashed with a fresh 16-byte salt at 4096 iterations. Fails only when no random salt can be
// had (the entropy source is unreadable).
kivdb::Result<ScramCredentials> scram_credentials_from_password(std::string_view configured);

// Deterministic derivation from a plain password and a given salt: PBKDF2 for the salted
// password, then StoredKey and ServerKey. Start-up and tests use it with a known salt.
ScramCredentials scram_credentials_derive(std::string_view password, kivdb::ByteView salt,
                                          std::uint32_t iterations);

// The credentials a verifier text holds, or nullopt when the text is not a well-formed
// verifier (prefix, separators, a 32-bit decimal count, canonical base64, 32-byte keys).
std::optional<ScramCredentials> scram_parse_verifier(std::string_view text);

// The verifier text for the credentials; scram_parse_verifier reads it back unchanged.
std::string scram_verifier_string(const ScramCredentials& credentials);

}  // namespace qorkiv
