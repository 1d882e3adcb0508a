// Polynomial arithmetic modulo q = 8,380,417 for Dilithium3: the number-theoretic transform,
// Montgomery products, rounding and the bit-packing the key and signature formats share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivdb::dilithium3 {

inline constexpr std::int32_t kQ = 8380417;
inline constexpr std::size_t kN = 256;
inline constexpr std::size_t kK = 6;  // matrix rows; length of t, s2, w, h
inline constexpr std::size_t kL = 5;  // matrix columns; length of s1, y, z
inline constexpr std::int32_t kEta = 4;
inline constexpr std::size_t kTau = 49;
inline constexpr std::int32_t kBeta = 196;
inline constexpr std::int32_t kGamma1 = 1 << 19;
inline constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
inline constexpr std::size_t kOmega = 55;
inline constexpr int kDroppedBits = 13;

using Poly = std::array<std::int32_t, kN>;
using PolyVecL = std::array<Poly, kL>;
using PolyVecK = std::array<Poly, kK>;
using Matrix = std::array<PolyVecL, kK>;  // transformed entries

// In place; output in bit-reversed order. Inputs below q in absolute value.
void ntt_forward(Poly& a);
// In place; multiplies by 2^32 as well, so ntt_inverse(pointwise(ntt(a), ntt(b))) is a*b.
// Inputs below q in absolute value.
void ntt_inverse(Poly& a);

// out = a * b * 2^-32 coefficient-wise; results below q in absolute value.
void pointwise(Poly& out, const Poly& a, const Poly& b);
// out += a * b * 2^-32 coefficient-wise.
void pointwise_add(Poly& out, const Poly& a, const Poly& b);

// Each coefficient to a representative in [-6283009, 6283007].
void reduce(Poly& a);
// Each coefficient to [0, q).
void normalise(Poly& a);
// Each coefficient of a normalised polynomial to (-(q-1)/2, (q-1)/2].
std::int32_t centered(std::int32_t a);

// Rounding of a coefficient in [0, q).
void power2round(std::int32_t a, std::int32_t& high, std::int32_t& low);
std::int32_t decompose(std::int32_t a, std::int32_t& low);
std::int32_t use_hint(std::int32_t a, bool hint);

// Little-endian bit packing of `count` values of `bits` bits each.
void pack_bits(const std::uint32_t* values, std::size_t count, int bits, std::uint8_t* out);
void unpack_bits(const std::uint8_t* in, std::size_t count, int bits, std::uint32_t* values);

// `offset - a` for each coefficient, packed in `bits` bits (secret and signature formats).
void pack_offset(const Poly& a, std::int32_t offset, int bits, std::uint8_t* out);
void unpack_offset(const std::uint8_t* in, std::int32_t offset, int bits, Poly& a);
// Coefficients in [0, 2^bits), packed as they are.
void pack_plain(const Poly& a, int bits, std::uint8_t* out);
void unpack_plain(const std::uint8_t* in, int bits, Poly& a);

}  // namespace kivdb::dilithium3
