// Digests and HMACs chosen by name (md5, sha1, sha224, sha256, sha384, sha512), as SQL's
// DIGEST and HMAC functions name them. MD5 and SHA-256 are the system's own; the others come
// from libcrypto.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace kivdb {

enum class DigestKind : std::uint8_t { kMd5, kSha1, kSha224, kSha256, kSha384, kSha512 };

// The algorithm a name stands for, in any letter case; nullopt for any other name.
std::optional<DigestKind> digest_kind_by_name(std::string_view name);

// The raw digest bytes of `data`. No failure for any input.
std::string named_digest(DigestKind kind, ByteView data);

// HMAC (RFC 2104) over the chosen digest: raw MAC bytes. Any key and data lengths.
std::string named_hmac(DigestKind kind, ByteView key, ByteView data);

}  // namespace kivdb
