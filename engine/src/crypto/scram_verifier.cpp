// SCRAM-SHA-256 verifier texts: derivation (PBKDF2, then StoredKey and ServerKey) and shape test.
#include "crypto/scram_verifier.h"

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/pbkdf2.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "crypto/zeroize.h"

namespace kivdb {

namespace {

// Derives the server-side SCRAM keys of a password, writes them as a verifier text and recognises
// such texts. make_scram_verifier draws a salt, derives the keys and formats both;
// is_scram_verifier takes the same layout apart again, so a change to one has to be matched in the
// other.
constexpr std::string_view kPrefix = "SCRAM-SHA-256$";

// A size of 0 asks for any non-empty value, as used for the salt, whose length is not fixed.
bool decodes_to(std::string_view text, std::size_t size) {
    auto bytes = base64_decode(text);
    return bytes && (size == 0 ? !bytes->empty() : bytes->size() == size);
}

}  // namespace

ScramKeys derive_scram_keys(std::string_view password, ByteView salt, std::uint32_t iterations) {
    Sha256Digest salted = pbkdf2_hmac_sha256(as_bytes(password), salt, iterations);
    // Both keys can be computed from this value, so it is wiped on return, as is the client key.
    ZeroOnExit wipe_salted(salted);
    Sha256Digest client_key = hmac_sha256(salted, as_bytes("Client Key"));
    ZeroOnExit wipe_client_key(client_key);
    ScramKeys keys;
    keys.stored_key.bytes = sha256_digest(client_key);
    keys.server_key.bytes = hmac_sha256(salted, as_bytes("Server Key"));
    return keys;
}

std::string scram_verifier_text(std::uint32_t iterations, ByteView salt, const ScramKeys& keys) {
    return std::string(kPrefix) + std::to_string(iterations) + ':' + base64_encode(salt) + '$' +
           base64_encode(keys.stored_key.bytes) + ':' + base64_encode(keys.server_key.bytes);
}

Result<std::string> make_scram_verifier(std::string_view password) {
    auto salt = random_16_bytes();
    if (!salt) return Error{salt.error()};
    ZeroOnExit wipe_salt(*salt);
    // The text must record the same salt and count the keys were derived with, or a client's proof
    // could not be checked against them.
    return scram_verifier_text(kAccountScramIterations, *salt,
                               derive_scram_keys(password, *salt, kAccountScramIterations));
}

bool is_scram_verifier(std::string_view text) {
    if (!text.starts_with(kPrefix)) return false;
    text.remove_prefix(kPrefix.size());
    const std::size_t dollar = text.find('$');
    if (dollar == std::string_view::npos) return false;
    const std::string_view head = text.substr(0, dollar);
    const std::string_view keys = text.substr(dollar + 1);
    const std::size_t head_colon = head.find(':');
    const std::size_t key_colon = keys.find(':');
    if (head_colon == std::string_view::npos || key_colon == std::string_view::npos) return false;
    const std::string_view count = head.substr(0, head_colon);
    // Ten digits are enough for the largest 32-bit count, 4294967295. Only the form is tested
    // here, not the value.
    if (count.empty() || count.size() > 10 ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return decodes_to(head.substr(head_colon + 1), 0) &&
           decodes_to(keys.substr(0, key_colon), kSha256DigestSize) &&
           decodes_to(keys.substr(key_colon + 1), kSha256DigestSize);
}

}  // namespace kivdb
