// HMAC-SHA-256: the keyed inner and outer hashes.
#include "crypto/hmac.h"

#include <algorithm>
#include <array>

#include "crypto/zeroize.h"

namespace kivdb {

// Fits the key into one 64-byte block and feeds it, under two different masks, to two hash states
// that stay in the object. mac continues from copies of these states, so the key blocks are hashed
// once however many messages follow. Temporary buffers holding key material are wiped on scope
// exit.
HmacSha256::HmacSha256(ByteView key) {
    std::array<std::uint8_t, kSha256BlockSize> block{};
    ZeroOnExit wipe_block(block);
    if (key.size() > kSha256BlockSize) {
        Sha256Digest hashed = sha256_digest(key);
        ZeroOnExit wipe_hashed(hashed);
        // The digest fills 32 bytes; the rest of the block stays zero, as it does after a short
        // key.
        std::copy(hashed.begin(), hashed.end(), block.begin());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    std::array<std::uint8_t, kSha256BlockSize> padded;
    ZeroOnExit wipe_padded(padded);
    for (std::size_t i = 0; i < block.size(); ++i) padded[i] = block[i] ^ 0x36;
    inner_.update(padded);
    for (std::size_t i = 0; i < block.size(); ++i) padded[i] = block[i] ^ 0x5c;
    outer_.update(padded);
}

Sha256Digest HmacSha256::mac(ByteView data) const {
    // Working on a copy leaves inner_ at the state just after the key block, ready for the next
    // message.
    Sha256 inner = inner_;
    inner.update(data);
    Sha256Digest inner_digest = inner.finish();
    ZeroOnExit wipe_inner(inner_digest);
    Sha256 outer = outer_;
    outer.update(inner_digest);
    return outer.finish();
}

Sha256Digest hmac_sha256(ByteView key, ByteView data) { return HmacSha256(key).mac(data); }

}  // namespace kivdb
