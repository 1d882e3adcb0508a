// The administrator password waiting for the next start.
#include "studio/pending_password.h"

#include "crypto/constant_time.h"
#include "crypto/sha256.h"

namespace qorkiv {

// Keeps a changed password as a digest and checks candidates against it. Both methods hash before
// taking the mutex, so the lock covers only the access to digest_.
void PendingPassword::set(std::string_view password) {
    std::string digest = kivdb::sha256_hex(password);
    std::lock_guard lock(mutex_);
    digest_ = std::move(digest);
}

bool PendingPassword::matches(std::string_view candidate) const {
    if (candidate.empty()) return false;
    const std::string digest = kivdb::sha256_hex(candidate);
    std::lock_guard lock(mutex_);
    // Testing the optional first keeps it from being dereferenced before any set().
    return digest_ &&
           kivdb::constant_time_equal(kivdb::as_bytes(*digest_), kivdb::as_bytes(digest));
}

}  // namespace qorkiv
