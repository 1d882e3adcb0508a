// Digests no part of the system specifies as its own algorithm but which peers and SQL
// functions need (SHA-1 for MySQL's native password, SHA-224/384/512 for digest functions):
// they come from OpenSSL's libcrypto so that no one hand-writes them.
#pragma once

#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

enum class LibcryptoDigest { kSha1, kSha224, kSha384, kSha512 };

// The raw digest bytes of `data` (20, 28, 48 or 64 bytes). No failure for any input.
std::string libcrypto_digest(LibcryptoDigest kind, ByteView data);
inline std::string libcrypto_digest(LibcryptoDigest kind, std::string_view text) {
    return libcrypto_digest(kind, as_bytes(text));
}

}  // namespace kivdb
