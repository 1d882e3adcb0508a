// Blowfish's initial subkeys: the hexadecimal digits of pi's fraction, 18 P-array words
// followed by the four 256-word S-boxes. bcrypt's key setup starts from them.
#pragma once

#include <array>
#include <cstdint>

namespace kivdb {

inline constexpr std::size_t kBlowfishStateWords = 18 + 4 * 256;
using BlowfishStateWords = std::array<std::uint32_t, kBlowfishStateWords>;

// Computed once per process from Machin's formula in fixed point, then only read.
const BlowfishStateWords& blowfish_initial_state();

}  // namespace kivdb
