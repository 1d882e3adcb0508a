// HMAC-SHA-256 (RFC 2104, FIPS 198-1) over the system's own SHA-256.
#pragma once

#include "crypto/bytes.h"
#include "crypto/sha256.h"

namespace kivdb {

// The 32-byte MAC of `data` under `key`; any lengths, empty ones included. A key longer than
// the 64-byte block is replaced by its digest first. Pure; no failure.
Sha256Digest hmac_sha256(ByteView key, ByteView data);

// HMAC with the padded key absorbed once, for callers that MAC many messages under one key
// (PBKDF2). Gives exactly what hmac_sha256 gives. Key material is zeroed when dropped.
class HmacSha256 {
  public:
    explicit HmacSha256(ByteView key);

    Sha256Digest mac(ByteView data) const;

  private:
    Sha256 inner_;  // state after the key XOR 0x36 block
    Sha256 outer_;  // state after the key XOR 0x5c block
};

}  // namespace kivdb
