// Keccak-f[1600] and the SHAKE-128/256 extendable-output functions (FIPS 202), for the
// Dilithium3 signature code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/bytes.h"

namespace kivdb {

inline constexpr std::size_t kShake128Rate = 168;
inline constexpr std::size_t kShake256Rate = 136;

// Applies the 24-round permutation to the 1,600-bit state in place.
void keccak_f1600(std::array<std::uint64_t, 25>& lanes);

// One sponge, owned by its caller. Byte i of the sponge is byte i mod 8 (least significant
// first) of lane i / 8. Absorb any number of pieces, then squeeze any number of pieces; the
// output stream does not depend on how either side is split. Absorbing after squeezing has
// begun is a programmer error.
struct KeccakState {
    std::array<std::uint64_t, 25> lanes{};
    std::uint64_t rate = kShake256Rate;
    std::uint64_t position = 0;
    std::uint8_t squeezing = 0;
};

KeccakState shake128_init();
KeccakState shake256_init();
void shake_absorb(KeccakState& state, ByteView bytes);
void shake_squeeze(KeccakState& state, std::uint8_t* out, std::size_t len);

// SHAKE-256 of `data`, `out_len` bytes.
std::vector<std::uint8_t> shake256(ByteView data, std::size_t out_len);

}  // namespace kivdb
