// The server's one Dilithium3 key pair and the hex forms in which SQL sees keys and signatures.
//
// The pair is made from /dev/urandom on first use and lives, unchanged and never written to
// disk, until the process ends: every start of the server signs with a new key.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "crypto/dilithium3.h"

namespace kivdb {

inline constexpr std::string_view kDilithium3Version = "dilithium3-v3.1-qor";

// The process key pair, made on the first call. Concurrent first callers wait for one pair.
// Fails, leaving no pair (the next call tries again), when /dev/urandom cannot give 32 bytes.
Result<const Dilithium3KeyPair*> server_pq_keypair();

// 32 fresh bytes from /dev/urandom turned into a key pair.
Result<Dilithium3KeyPair> dilithium3_keypair_from_urandom();

// The signature of `message` as 6,586 lower-case hex digits.
std::string dilithium3_sign_hex(ByteView message, const Dilithium3SecretKey& secret_key);

// True when `signature_hex` (6,586 hex digits of either case) signs `message` under
// `public_key`; any malformed text is simply false.
bool dilithium3_verify_hex(ByteView message, std::string_view signature_hex,
                           const Dilithium3PublicKey& public_key);

// A public key given as 3,904 characters, two per byte: two hex digits of either case, or "+"
// and one digit. Fails on any other length or pair.
Result<Dilithium3PublicKey> dilithium3_public_key_from_hex(std::string_view hex);

}  // namespace kivdb
