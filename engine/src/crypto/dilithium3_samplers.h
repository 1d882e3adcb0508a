// Which samplers derive the public matrix and the secret vectors. The shipped scheme uses its
// own; the round-3 reference samplers exist only so tests can compare the rest of the scheme
// byte for byte with an independent round-3 implementation.
#pragma once

#include <cstdint>

#include "crypto/dilithium3.h"

namespace kivdb {

enum class Dilithium3Samplers : std::uint8_t {
    Shipped,  // matrix sampled then transformed; secrets from a centred binomial distribution
    Round3,   // matrix sampled in transformed form; secrets by uniform rejection
};

Dilithium3KeyPair dilithium3_keygen(const Dilithium3Seed& seed, Dilithium3Samplers samplers);
Dilithium3Signature dilithium3_sign(const Dilithium3SecretKey& secret_key, ByteView message,
                                    Dilithium3Samplers samplers);
Status dilithium3_verify(const Dilithium3PublicKey& public_key, ByteView message,
                         const Dilithium3Signature& signature, Dilithium3Samplers samplers);

}  // namespace kivdb
