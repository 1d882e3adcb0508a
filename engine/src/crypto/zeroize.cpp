// Overwriting secrets with zeros in a way the optimiser may not remove.
#include "crypto/zeroize.h"

namespace kivdb {

void zeroize(void* data, std::size_t len) {
    if (data == nullptr) return;
    // Volatile stores may not be elided; the barrier keeps later code from being assumed to
    // see the old contents.
    volatile auto* bytes = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < len; ++i) bytes[i] = 0;
    asm volatile("" : : "r"(data) : "memory");
}

}  // namespace kivdb
