// PBKDF2 (RFC 8018) with HMAC-SHA-256 as its pseudo-random function.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/bytes.h"
#include "crypto/sha256.h"

namespace kivdb {

// The iteration count of the encryption wallet's key derivation.
inline constexpr std::uint32_t kWalletPbkdf2Iterations = 600000;

// Fills `out` (any length) with PBKDF2-HMAC-SHA-256 of `password` and `salt` at `iterations`
// rounds. An iteration count of 0 is treated as 1, the least the construction defines. Pure; no
// failure; intermediate values are zeroed.
void pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                        std::span<std::uint8_t> out);

// The first 32-byte block alone: the salted password of SCRAM and the wallet key.
Sha256Digest pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations);

}  // namespace kivdb
