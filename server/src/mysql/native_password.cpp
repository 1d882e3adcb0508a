// mysql_native_password tokens.
#include "mysql/native_password.h"

#include "crypto/constant_time.h"
#include "crypto/libcrypto_digest.h"

namespace qorkiv {

namespace {

std::string sha1(std::string_view bytes) {
    return kivdb::libcrypto_digest(kivdb::LibcryptoDigest::kSha1, bytes);
}

std::string xor_bytes(std::string_view a, std::string_view b) {
    std::string out(a);
    for (std::size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
    return out;
}

}  // namespace

// An empty password gets no special case here and still yields a 20-byte token.
std::string native_password_token(std::string_view password, std::string_view scramble) {
    const std::string stage1 = sha1(password);
    return xor_bytes(stage1, sha1(std::string(scramble) + sha1(stage1)));
}

bool native_password_matches(std::string_view token, std::string_view scramble,
                             std::string_view stage2) {
    constexpr std::size_t kSha1Size = 20;
    // xor_bytes takes its length from its first argument, so a token of another size would give a
    // stage1 that is no SHA1 digest; the empty token is refused here too.
    if (token.size() != kSha1Size || stage2.size() != kSha1Size) return false;
    // XOR with the same mask twice cancels out, so this recovers SHA1(password) from a genuine
    // token; one more SHA1 must then give stage2.
    const std::string stage1 = xor_bytes(token, sha1(std::string(scramble) + std::string(stage2)));
    return kivdb::constant_time_equal(kivdb::as_bytes(sha1(stage1)), kivdb::as_bytes(stage2));
}

}  // namespace qorkiv
