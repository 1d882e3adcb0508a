// Random bytes from the operating system's entropy source.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace kivdb {

// Fills `out` from /dev/urandom. Fails (with nothing usable in `out`) with "could not open
// /dev/urandom: " or "could not read /dev/urandom: " and the system's reason; callers must not
// fall back to predictable bytes.
Status fill_random(std::span<std::uint8_t> out);

// 16 random bytes: salts and nonce material.
Result<std::array<std::uint8_t, 16>> random_16_bytes();

}  // namespace kivdb
