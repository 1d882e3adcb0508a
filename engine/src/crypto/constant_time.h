// Comparison of secrets whose running time does not depend on where they differ.
#pragma once

#include <cstdint>

#include "crypto/bytes.h"

namespace kivdb {

// True when both views hold the same bytes. Reads every byte of both when the lengths match;
// only the lengths themselves are compared early.
inline bool constant_time_equal(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}

}  // namespace kivdb
