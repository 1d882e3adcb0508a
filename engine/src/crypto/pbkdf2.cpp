// PBKDF2-HMAC-SHA-256: output blocks T_i = U_1 xor ... xor U_c.
#include "crypto/pbkdf2.h"

#include <algorithm>
#include <vector>

#include "crypto/hmac.h"
#include "crypto/zeroize.h"

namespace kivdb {
namespace {

// Derives key bytes from a password by chaining HMACs and xoring the results, one 32-byte block at
// a time. The blocks are independent, differing only in their index, and share one keyed HMAC
// object.
Sha256Digest pbkdf2_block(const HmacSha256& prf, ByteView salt, std::uint32_t iterations,
                          std::uint32_t block_index) {
    std::vector<std::uint8_t> first(salt.begin(), salt.end());
    // The index is appended big-endian: block 1 adds 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) {
        first.push_back(static_cast<std::uint8_t>(block_index >> shift));
    }
    ZeroOnExit wipe_first(first);
    Sha256Digest u = prf.mac(first);
    ZeroOnExit wipe_u(u);
    Sha256Digest t = u;
    // Starts at 1 because U_1 is already in t, so counts 0 and 1 both return U_1.
    for (std::uint32_t i = 1; i < iterations; ++i) {
        u = prf.mac(u);
        for (std::size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    return t;
}

}  // namespace

void pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations,
                        std::span<std::uint8_t> out) {
    const HmacSha256 prf(password);
    std::uint32_t block_index = 1;
    for (std::size_t pos = 0; pos < out.size(); pos += kSha256DigestSize, ++block_index) {
        Sha256Digest block = pbkdf2_block(prf, salt, iterations, block_index);
        ZeroOnExit wipe_block(block);
        // The last block may be cut: a 40-byte output takes 32 bytes, then 8.
        const std::size_t take = std::min(kSha256DigestSize, out.size() - pos);
        std::copy_n(block.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(pos));
    }
}

Sha256Digest pbkdf2_hmac_sha256(ByteView password, ByteView salt, std::uint32_t iterations) {
    return pbkdf2_block(HmacSha256(password), salt, iterations, 1);
}

}  // namespace kivdb
