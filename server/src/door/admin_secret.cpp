// What the side doors keep to check the administrator password.
#include "door/admin_secret.h"

#include "crypto/constant_time.h"
#include "crypto/sha256.h"

namespace qorkiv {

namespace {

// Turns the configured administrator password into one of three kinds and checks candidates
// against it. from_configured picks the kind once, and matches then repeats the same derivation on
// the candidate and compares the results in constant time.
std::string sha256_bytes(std::string_view text) {
    const kivdb::Sha256Digest digest = kivdb::sha256_digest(text);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

AdminSecret AdminSecret::from_configured(std::string_view configured) {
    AdminSecret secret;
    if (configured.empty()) return secret;
    // Tried before the plain case; otherwise a verifier's text would be hashed as if it were the
    // password itself.
    if (auto verifier = scram_parse_verifier(configured)) {
        secret.kind_ = Kind::Verifier;
        secret.verifier_ = std::move(*verifier);
        return secret;
    }
    secret.kind_ = Kind::Plain;
    secret.plain_digest_ = sha256_bytes(configured);
    const std::string stage1 = kivdb::libcrypto_digest(kivdb::LibcryptoDigest::kSha1, configured);
    // Set only on this path, so stage2_ stays empty for a verifier, from which the password cannot
    // be recovered.
    secret.stage2_ = kivdb::libcrypto_digest(kivdb::LibcryptoDigest::kSha1, stage1);
    return secret;
}

bool AdminSecret::matches(std::string_view candidate) const {
    if (candidate.empty()) return false;
    if (kind_ == Kind::Plain) {
        // Comparing digests keeps the time independent of the password's length too.
        return kivdb::constant_time_equal(kivdb::as_bytes(sha256_bytes(candidate)),
                                          kivdb::as_bytes(plain_digest_));
    }
    if (kind_ == Kind::Verifier) {
        // The stored salt and iteration count must be reused, since the same password gives a
        // different key under other values.
        const ScramCredentials derived = scram_credentials_derive(
            candidate, kivdb::ByteView(verifier_->salt.bytes()), verifier_->iterations);
        return kivdb::constant_time_equal(kivdb::ByteView(derived.stored_key.bytes),
                                          kivdb::ByteView(verifier_->stored_key.bytes));
    }
    return false;
}

}  // namespace qorkiv
