// SCRAM-SHA-256 credentials: derivation from a password and the verifier text.
#include "kiv_scram/scram_credentials.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "crypto/base64.h"
#include "crypto/random.h"
#include "crypto/scram_verifier.h"

namespace qorkiv {
namespace {

// Builds the server's SCRAM-SHA-256 credentials from a configured text and writes them back as
// text. The text is first tried as a stored verifier; if that fails it is treated as a password
// and run through the key derivation with a random salt. Parsing gives nullopt for any malformed
// part instead of a partial result. Temporary copies of keys and salt are wiped once the
// credentials hold their own.
constexpr std::string_view kVerifierPrefix = "SCRAM-SHA-256$";

// Accepts digits with at most one leading plus, so "+4096" gives 4096 while "++4096" and "-1" are
// refused. The plus is removed by hand because from_chars does not take one.
std::optional<std::uint32_t> parse_iterations(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches overflow: 4294967296 is all digits but does not fit in 32 bits, so it is refused and
    // not wrapped to 0.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::array<std::uint8_t, kivdb::kSha256DigestSize>> decode_key(
    std::string_view text) {
    auto bytes = kivdb::base64_decode(text);
    // Valid base64 of the wrong length is refused too, and its bytes are wiped first. Without the
    // size check the copy below could run past the fixed array.
    if (!bytes || bytes->size() != kivdb::kSha256DigestSize) {
        if (bytes) kivdb::zeroize(bytes->data(), bytes->size());
        return std::nullopt;
    }
    std::array<std::uint8_t, kivdb::kSha256DigestSize> key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    kivdb::zeroize(bytes->data(), bytes->size());
    return key;
}

}  // namespace

std::optional<ScramCredentials> scram_parse_verifier(std::string_view text) {
    if (!text.starts_with(kVerifierPrefix)) return std::nullopt;
    const std::string_view rest = text.substr(kVerifierPrefix.size());
    // The first dollar after the prefix parts "iterations:salt" from "StoredKey:ServerKey"; each
    // half is then split at its first colon.
    const std::size_t dollar = rest.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    const std::string_view head = rest.substr(0, dollar);
    const std::string_view tail = rest.substr(dollar + 1);
    const std::size_t head_colon = head.find(':');
    const std::size_t tail_colon = tail.find(':');
    if (head_colon == std::string_view::npos || tail_colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto iterations = parse_iterations(head.substr(0, head_colon));
    auto salt = kivdb::base64_decode(head.substr(head_colon + 1));
    auto stored_key = decode_key(tail.substr(0, tail_colon));
    auto server_key = decode_key(tail.substr(tail_colon + 1));
    if (!iterations || !salt || !stored_key || !server_key) return std::nullopt;
    ScramCredentials credentials;
    credentials.salt = kivdb::SecretBytes(std::move(*salt));
    credentials.stored_key = kivdb::SecretArray<kivdb::kSha256DigestSize>(*stored_key);
    credentials.server_key = kivdb::SecretArray<kivdb::kSha256DigestSize>(*server_key);
    credentials.iterations = *iterations;
    // The credentials now hold their own copies, so the plain arrays on the stack are cleared
    // before returning.
    kivdb::zeroize(stored_key->data(), stored_key->size());
    kivdb::zeroize(server_key->data(), server_key->size());
    return credentials;
}

ScramCredentials scram_credentials_derive(std::string_view password, kivdb::ByteView salt,
                                          std::uint32_t iterations) {
    const kivdb::ScramKeys keys = kivdb::derive_scram_keys(password, salt, iterations);
    ScramCredentials credentials;
    // The salt is copied out of the view, so the result does not depend on the caller's buffer,
    // which scram_credentials_from_password wipes on return.
    credentials.salt = kivdb::SecretBytes(std::vector<std::uint8_t>(salt.begin(), salt.end()));
    credentials.stored_key = keys.stored_key;
    credentials.server_key = keys.server_key;
    credentials.iterations = iterations;
    return credentials;
}

kivdb::Result<ScramCredentials> scram_credentials_from_password(std::string_view configured) {
    if (auto verifier = scram_parse_verifier(configured)) return std::move(*verifier);
    auto salt = kivdb::random_16_bytes();
    if (!salt) return kivdb::Error{salt.error()};
    // Declared only after the salt is known to exist. It clears the local salt when the function
    // exits, by which time the derivation has taken its copy.
    kivdb::ZeroOnExit wipe_salt(*salt);
    return scram_credentials_derive(configured, *salt, kScramIterations);
}

std::string scram_verifier_string(const ScramCredentials& credentials) {
    // The salt and count are passed separately because ScramKeys carries only the two keys.
    const kivdb::ScramKeys keys{credentials.stored_key, credentials.server_key};
    return kivdb::scram_verifier_text(credentials.iterations, credentials.salt.bytes(), keys);
}

}  // namespace qorkiv
