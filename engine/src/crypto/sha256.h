// SHA-256 (FIPS 180-4): the one digest implementation every subsystem shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

inline constexpr std::size_t kSha256DigestSize = 32;
inline constexpr std::size_t kSha256BlockSize = 64;
using Sha256Digest = std::array<std::uint8_t, kSha256DigestSize>;

// The digest of `data` (H0..H7, each big-endian). Any input, the empty one included; no
// failure; safe from any thread.
Sha256Digest sha256_digest(ByteView data);
inline Sha256Digest sha256_digest(std::string_view text) { return sha256_digest(as_bytes(text)); }

// The same digest as 64 lower-case hexadecimal characters.
std::string sha256_hex(ByteView data);
inline std::string sha256_hex(std::string_view text) { return sha256_hex(as_bytes(text)); }

// 64 lower-case hexadecimal characters for a digest.
std::string digest_to_hex(const Sha256Digest& digest);

// Incremental hashing, for callers that hash a keyed prefix once and many messages after it
// (HMAC, PBKDF2). The state is zeroed when dropped because it may derive from a key.
class Sha256 {
  public:
    Sha256();
    Sha256(const Sha256&) = default;
    Sha256& operator=(const Sha256&) = default;
    ~Sha256();

    void update(ByteView data);
    // Pads, writes the digest and leaves the object unusable until reassigned.
    Sha256Digest finish();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, kSha256BlockSize> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace kivdb
