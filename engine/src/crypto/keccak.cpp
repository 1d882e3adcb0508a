// Keccak-f[1600] and the SHAKE sponge: the hash behind every Dilithium3 stream.
#include "crypto/keccak.h"

#include <cassert>

namespace kivdb {
namespace {

// Implements a sponge over 25 lanes of 64 bits: input is XORed into the first rate bytes, and the
// permutation runs each time they fill up. The first squeeze pads the input and switches the state
// to output, after which bytes are read from the same region. Both directions share one position
// counter, so a state must absorb all its input before it is squeezed. The table here supplies one
// constant per round.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rho offsets and pi destinations along the lane walk that starts at lane 1.
constexpr std::array<int, 24> kRotations = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                            27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
// Entry i names the lane that receives the value carried at step i, so it must stay aligned with
// kRotations.
constexpr std::array<int, 24> kPiLanes = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                          15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

// A count of 0 is handled apart because shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int k) {
    return k == 0 ? x : (x << k) | (x >> (64 - k));
}

// Shifting instead of reading memory gives the same byte order on any machine: byte 10 is bits 16
// to 23 of lane 1.
std::uint8_t sponge_byte(const KeccakState& s, std::size_t i) {
    return static_cast<std::uint8_t>(s.lanes[i / 8] >> (8 * (i % 8)));
}

void xor_sponge_byte(KeccakState& s, std::size_t i, std::uint8_t b) {
    s.lanes[i / 8] ^= static_cast<std::uint64_t>(b) << (8 * (i % 8));
}

KeccakState make_state(std::uint64_t rate) {
    KeccakState s;
    s.rate = rate;
    return s;
}

}  // namespace

void keccak_f1600(std::array<std::uint64_t, 25>& lanes) {
    std::array<std::uint64_t, 25> a = lanes;
    for (std::uint64_t rc : kRoundConstants) {
        std::array<std::uint64_t, 5> c{};
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            // Each column is mixed with the parities of its two neighbours. c is complete before a
            // changes, so every column sees the parities from before this step.
            const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        // Moves 24 lanes in place by following one cycle: lane 1 goes rotated to lane 10, the old
        // lane 10 to lane 7, and so on until lane 1 is filled. Lane 0 stays put.
        std::uint64_t carried = a[1];
        for (int i = 0; i < 24; ++i) {
            const int lane = kPiLanes[i];
            const std::uint64_t next = a[lane];
            a[lane] = rotl(carried, kRotations[i]);
            carried = next;
        }
        for (int y = 0; y < 25; y += 5) {
            // The row is copied because the last lanes combine with the first two, which have been
            // overwritten by then.
            const std::array<std::uint64_t, 5> row = {a[y], a[y + 1], a[y + 2], a[y + 3], a[y + 4]};
            for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= rc;
    }
    lanes = a;
}

KeccakState shake128_init() { return make_state(kShake128Rate); }
KeccakState shake256_init() { return make_state(kShake256Rate); }

void shake_absorb(KeccakState& state, ByteView bytes) {
    assert(!state.squeezing);
    for (std::uint8_t b : bytes) {
        xor_sponge_byte(state, state.position, b);
        // A full block is permuted at once, so position is below the rate on return and the
        // padding byte has room.
        if (++state.position == state.rate) {
            keccak_f1600(state.lanes);
            state.position = 0;
        }
    }
}

void shake_squeeze(KeccakState& state, std::uint8_t* out, std::size_t len) {
    if (!state.squeezing) {
        // 0x1F carries the SHAKE suffix and the first padding bit, 0x80 the last one. When only
        // one byte of the block is left, both land in it and XOR to 0x9F.
        xor_sponge_byte(state, state.position, 0x1F);
        xor_sponge_byte(state, state.rate - 1, 0x80);
        keccak_f1600(state.lanes);
        state.position = 0;
        state.squeezing = 1;
    }
    for (std::size_t i = 0; i < len; ++i) {
        // The next block is computed only when another byte is wanted, so a request that ends on
        // the block boundary leaves the permutation to the next call.
        if (state.position == state.rate) {
            keccak_f1600(state.lanes);
            state.position = 0;
        }
        out[i] = sponge_byte(state, state.position++);
    }
}

std::vector<std::uint8_t> shake256(ByteView data, std::size_t out_len) {
    KeccakState state = shake256_init();
    shake_absorb(state, data);
    std::vector<std::uint8_t> out(out_len);
    shake_squeeze(state, out.data(), out.size());
    return out;
}

}  // namespace kivdb
