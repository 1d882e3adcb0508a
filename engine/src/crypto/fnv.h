// FNV-1a 64 (the published offset basis and prime): the short non-cryptographic digest the
// SQL hash functions answer with when no algorithm is named.
#pragma once

#include <cstdint>

#include "crypto/bytes.h"

namespace kivdb {

inline std::uint64_t fnv1a_64(ByteView data) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const std::uint8_t b : data) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace kivdb
