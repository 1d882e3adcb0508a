// SHA-256 (FIPS 180-4): block compression, padding and the hex form.
#include "crypto/sha256.h"

#include <algorithm>
#include <cstring>

#include "crypto/hex.h"
#include "crypto/zeroize.h"

namespace kivdb {
namespace {

// Hashes input in 64-byte blocks into eight 32-bit state words. An update compresses whole blocks
// straight from the input and keeps the remainder in buffer_; finishing adds the padding and the
// bit length, compresses once or twice more and writes the state out big-endian. Between updates
// buffered_ stays below 64, which both steps rely on. The one-shot functions run a local hasher
// through one update and one finish, and its destructor clears the state and buffer.
constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie between 1 and 31, as a shift by 32 would be undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Each byte is widened before the shift so that a high byte cannot overflow a signed int; 01 02 03
// 04 gives 0x01020304.
std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void store_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

Sha256::~Sha256() {
    zeroize(state_.data(), sizeof(state_));
    zeroize(buffer_.data(), buffer_.size());
}

void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w;
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Works on copies, so the old state is still there for the additions after the rounds.
    auto [a, b, c, d, e, f, g, h] = state_;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
        const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        // The order matters: each variable is read before it is overwritten, and e takes d + t1
        // before d takes c.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
    zeroize(w.data(), sizeof(w));
}

void Sha256::update(ByteView data) {
    total_bytes_ += data.size();
    std::size_t pos = 0;
    if (buffered_ > 0) {
        // With 60 bytes held and 70 arriving, 4 complete the block, the next 64 are compressed in
        // place and 2 stay buffered.
        const std::size_t take = std::min(kSha256BlockSize - buffered_, data.size());
        std::memcpy(buffer_.data() + buffered_, data.data(), take);
        buffered_ += take;
        pos = take;
        // Without this return the code below would set buffered_ to 0 and lose the bytes just
        // stored.
        if (buffered_ < kSha256BlockSize) return;
        compress(buffer_.data());
        buffered_ = 0;
    }
    for (; data.size() - pos >= kSha256BlockSize; pos += kSha256BlockSize) {
        compress(data.data() + pos);
    }
    const std::size_t rest = data.size() - pos;
    if (rest > 0) std::memcpy(buffer_.data(), data.data() + pos, rest);
    buffered_ = rest;
}

Sha256Digest Sha256::finish() {
    const std::uint64_t bit_length = total_bytes_ * 8;  // modulo 2^64, as the standard says
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte message and its 0x80 marker take 56
    // bytes and fit in one block; a 56-byte message takes 57, so the length goes into a further
    // block.
    if (buffered_ > kSha256BlockSize - 8) {
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
        compress(buffer_.data());
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end() - 8, 0);
    for (int i = 0; i < 8; ++i) {
        // Stored big-endian: a 3-byte message has 24 bits, so the last byte becomes 0x18 and the
        // seven before it 0.
        buffer_[kSha256BlockSize - 1 - i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
    }
    compress(buffer_.data());
    Sha256Digest out;
    for (int i = 0; i < 8; ++i) store_be32(out.data() + 4 * i, state_[i]);
    return out;
}

Sha256Digest sha256_digest(ByteView data) {
    Sha256 hasher;
    hasher.update(data);
    return hasher.finish();
}

std::string digest_to_hex(const Sha256Digest& digest) { return bytes_to_hex(digest); }

std::string sha256_hex(ByteView data) { return digest_to_hex(sha256_digest(data)); }

}  // namespace kivdb
