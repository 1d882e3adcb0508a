// Dilithium3 post-quantum signatures (the round-3 scheme, version 3.1, with the public matrix sampled
// as ordinary polynomials and transformed, and the secret vectors drawn from a centred binomial
// distribution). Keys and signatures therefore interoperate only with this system.
//
// All three operations are pure functions of their inputs, safe from any thread. Their working
// arrays (about 128 KiB for signing) live on the heap, so callers need no large stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "crypto/bytes.h"

namespace kivdb {

inline constexpr std::size_t kDilithium3SeedSize = 32;
inline constexpr std::size_t kDilithium3PublicKeySize = 1952;
inline constexpr std::size_t kDilithium3SecretKeySize = 4000;
inline constexpr std::size_t kDilithium3SignatureSize = 3293;

using Dilithium3Seed = std::array<std::uint8_t, kDilithium3SeedSize>;
using Dilithium3PublicKey = std::array<std::uint8_t, kDilithium3PublicKeySize>;
using Dilithium3SecretKey = std::array<std::uint8_t, kDilithium3SecretKeySize>;
using Dilithium3Signature = std::array<std::uint8_t, kDilithium3SignatureSize>;

struct Dilithium3KeyPair {
    Dilithium3PublicKey public_key{};
    Dilithium3SecretKey secret_key{};
};

// The key pair a seed determines: the same seed always gives the same bytes.
Dilithium3KeyPair dilithium3_keygen(const Dilithium3Seed& seed);

// The deterministic signature of `message`: one key and one message give the same bytes.
Dilithium3Signature dilithium3_sign(const Dilithium3SecretKey& secret_key, ByteView message);

// Succeeds when `signature` signs `message` under `public_key`; otherwise the first failing
// check's text: "Invalid signature format", "z norm too large" or
// "Signature verification failed".
Status dilithium3_verify(const Dilithium3PublicKey& public_key, ByteView message,
                         const Dilithium3Signature& signature);

}  // namespace kivdb
