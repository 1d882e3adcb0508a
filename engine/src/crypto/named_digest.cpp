// Digest and HMAC dispatch by algorithm name.
#include "crypto/named_digest.h"

#include <array>

#include "core/text_util.h"
#include "crypto/libcrypto_digest.h"
#include "crypto/md5.h"
#include "crypto/sha256.h"

namespace kivdb {
namespace {

// Resolves algorithm names to a DigestKind and computes plain or keyed digests for that kind. A
// caller looks the name up once with digest_kind_by_name and passes the kind on; named_hmac is
// built on named_digest, so a new algorithm needs an entry in the table, a case in the switch and
// the right block size.
struct DigestName {
    std::string_view name;
    DigestKind kind;
};

constexpr std::array<DigestName, 6> kNames = {{
    {"md5", DigestKind::kMd5},
    {"sha1", DigestKind::kSha1},
    {"sha224", DigestKind::kSha224},
    {"sha256", DigestKind::kSha256},
    {"sha384", DigestKind::kSha384},
    {"sha512", DigestKind::kSha512},
}};

// SHA-384 and SHA-512 work on 128-byte blocks, the rest on 64-byte ones.
std::size_t block_size(DigestKind kind) {
    return kind == DigestKind::kSha384 || kind == DigestKind::kSha512 ? 128 : 64;
}

std::string as_string(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<DigestKind> digest_kind_by_name(std::string_view name) {
    // The table holds lower-case names, so folding the input makes the lookup ignore case.
    const std::string lower = to_lower_ascii(name);
    for (const DigestName& entry : kNames) {
        if (entry.name == lower) return entry.kind;
    }
    return std::nullopt;
}

std::string named_digest(DigestKind kind, ByteView data) {
    switch (kind) {
        case DigestKind::kMd5: {
            const auto d = md5_digest(as_string(data));
            return {reinterpret_cast<const char*>(d.data()), d.size()};
        }
        case DigestKind::kSha256: {
            const auto d = sha256_digest(data);
            return {reinterpret_cast<const char*>(d.data()), d.size()};
        }
        case DigestKind::kSha1:
            return libcrypto_digest(LibcryptoDigest::kSha1, data);
        case DigestKind::kSha224:
            return libcrypto_digest(LibcryptoDigest::kSha224, data);
        case DigestKind::kSha384:
            return libcrypto_digest(LibcryptoDigest::kSha384, data);
        case DigestKind::kSha512:
            return libcrypto_digest(LibcryptoDigest::kSha512, data);
    }
    // Reached only by a value that is none of the enumerators; the result is then empty.
    return {};
}

std::string named_hmac(DigestKind kind, ByteView key, ByteView data) {
    const std::size_t block = block_size(kind);
    // Only a key longer than the block is hashed first. With SHA-256, a 65-byte key shrinks to its
    // 32-byte digest and a 64-byte key stays as it is; the resize then fills up to 64 with zeros.
    std::string padded_key = key.size() > block ? named_digest(kind, key) : as_string(key);
    padded_key.resize(block, '\0');
    std::string inner(block, '\0');
    std::string outer(block, '\0');
    for (std::size_t i = 0; i < block; ++i) {
        inner[i] = static_cast<char>(padded_key[i] ^ 0x36);
        outer[i] = static_cast<char>(padded_key[i] ^ 0x5c);
    }
    inner += as_string(data);
    // The inner digest, not the data, goes into the outer hash, so the data must be added to inner
    // before this step.
    outer += named_digest(kind, as_bytes(inner));
    return named_digest(kind, as_bytes(outer));
}

}  // namespace kivdb
